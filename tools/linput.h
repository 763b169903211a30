// Console line input and prompts.
//
// Reads the answers a user types to the tools' questions: one line at a time
// from standard input (escape aborts, backspace corrects), and prompts that
// read one value (an option letter, a text, an integer, a real, a point, a
// scale, a colour, a specular power) and ask again until the answer is valid.
// hqmtool's menu and hqmedit's interactive editor are built on it.
//
// Order of calls: the caller prints its question on standard output, then
// calls one prompt (qtlPromptOption prints its own). Every prompt message
// goes to standard output, which is flushed before each read.
// Ownership: the last line lives in one module buffer (qtlLastLine); a caller
// that keeps a text copies it (qtlPromptString gives a copy).
// Limits: a line holds at most 255 characters; longer typing continues in
// the next line read. End of input aborts the prompt (as escape does, without
// discarding anything), so a prompt never loops on a closed input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Longest line qtlReadLine stores.
inline constexpr int kQtlLineMax = 255;

// Reads one line into the module buffer and gives its length (0..255), or
// -1 when the user pressed escape (pending terminal input is discarded) or
// input ended before any character of the line.
[[nodiscard]] int qtlReadLine();

// The text of the last line read.
[[nodiscard]] const std::string& qtlLastLine();

// Prints `prompt` (a format given `defaultChar` as its argument), reads
// lines until the first character, folded to lower case, is in `valid`.
// Gives that character, `defaultChar` for an empty line when it is not 0,
// or 0 when the prompt was aborted.
[[nodiscard]] int qtlPromptOption(const char* prompt, const char* valid, int defaultChar);

// Reads one line; gives a copy of it, or nothing for an empty or aborted line.
[[nodiscard]] std::optional<std::string> qtlPromptString();

// The value prompts: each gives 0 when aborted, 1 when the value was set or
// an empty line left it unchanged; an invalid answer prints the prompt's
// message and reads again. Values are stored only when the whole answer is
// valid.
[[nodiscard]] int qtlPromptInteger(std::int32_t* value);   // "%ld", 32-bit range
[[nodiscard]] int qtlPromptFloat(float* value);            // "%f"
[[nodiscard]] int qtlPromptVector(float xyz[3]);           // "%f,%f,%f"
[[nodiscard]] int qtlPromptScaleVector(float xyz[3]);      // three values, or one for all three
[[nodiscard]] int qtlPromptColour(float rgba[4]);          // r,g,b each 0..1; alpha kept
[[nodiscard]] int qtlPromptPower(float* value);            // 1..128

// Where the prompts print (standard output, the prompt stream, or the test
// stream): dialogues built on these prompts print their lists and reports
// there too, so that both keep their order.
[[nodiscard]] std::FILE* qtlConsoleOut();

// True once the answers' input has ended: a dialogue that would ask again
// on an empty answer gives up instead.
[[nodiscard]] bool qtlConsoleInputEnded();

// Test hook: read answers from `in` and print prompts to `out` instead of
// standard input and output (null restores them).
void qtlSetConsoleStreams(std::FILE* in, std::FILE* out);
