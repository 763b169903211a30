// Console line input and the value prompts, answered from scripted input.
#include "tools/linput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Feeds `input` to the prompts and collects what they print.
class Console {
 public:
  // The text is copied into text_ because fmemopen reads that buffer in place, so it has to live
  // as long as in_.
  explicit Console(const std::string& input) : text_(input) {
    in_ = fmemopen(text_.data(), text_.size(), "r");
    // open_memstream allocates the buffer itself and brings outBuffer_ and outSize_ up to date on
    // a flush or close.
    out_ = open_memstream(&outBuffer_, &outSize_);
    qtlSetConsoleStreams(in_, out_);
  }
  ~Console() {
    // The prompts let go of the streams before these are closed, so they do not keep a pointer to
    // a closed file.
    qtlSetConsoleStreams(nullptr, nullptr);
    std::fclose(in_);
    std::fclose(out_);
    // The buffer belongs to the caller, but it may be freed only after fclose, which can still
    // write to it and move it.
    std::free(outBuffer_);
  }
  std::string printed() {
    std::fflush(out_);
    // The size is passed along because a prompt can print a zero byte, at which a plain C string
    // would end.
    return std::string(outBuffer_, outSize_);
  }

 private:
  std::string text_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  char* outBuffer_ = nullptr;
  std::size_t outSize_ = 0;
};

TEST(LineInput, BackspaceCorrectsAndLeadingBackspaceIsIgnored) {
  // The first backspace removes c, so a, b and d remain and the length is 3. The second line
  // starts with a backspace that has nothing to remove.
  Console console("abc\bd\n\bx\n");
  EXPECT_EQ(qtlReadLine(), 3);
  EXPECT_EQ(qtlLastLine(), "abd");
  EXPECT_EQ(qtlReadLine(), 1);
  EXPECT_EQ(qtlLastLine(), "x");
}

TEST(LineInput, LongLineIsCutAt255AndContinuesInTheNextRead) {
  std::string typed(300, 'k');
  Console console(typed + "\n");
  EXPECT_EQ(qtlReadLine(), 255);
  // 300 typed characters less the 255 already returned leave 45 for this read.
  EXPECT_EQ(qtlReadLine(), 45);
  EXPECT_EQ(qtlLastLine(), std::string(45, 'k'));
}

TEST(LineInput, EscapeAndEndOfInputAbort) {
  // The literal is split after the escape character because c and d are hex digits and would
  // otherwise be read as part of \x1b.
  Console console("ab\x1b" "cd\n" "tail");
  EXPECT_EQ(qtlReadLine(), -1);
  // Not a terminal: nothing pending is thrown away.
  EXPECT_EQ(qtlReadLine(), 2);
  EXPECT_EQ(qtlLastLine(), "cd");
  EXPECT_EQ(qtlReadLine(), 4);  // a last line without its line feed still counts
  EXPECT_EQ(qtlReadLine(), -1);
  EXPECT_EQ(qtlReadLine(), -1);
}

TEST(PromptOption, DefaultFoldingAndInvalidAnswers) {
  Console console("\nY\nx\nn\n");
  EXPECT_EQ(qtlPromptOption("Go (%c) ? ", "yn", 'y'), 'y');
  EXPECT_EQ(qtlPromptOption("Go (%c) ? ", "yn", 'y'), 'y');
  // This call reads two lines: x is refused with a message that is itself the new prompt, then n
  // is accepted.
  EXPECT_EQ(qtlPromptOption("Go (%c) ? ", "yn", 'y'), 'n');
  EXPECT_EQ(console.printed(), "Go (y) ? Go (y) ? Go (y) ? Invalid option x, valid options are [yn] ? ");
}

TEST(PromptOption, EmptyLineWithoutDefaultIsInvalidAndEndOfInputAborts) {
  Console console("\n");
  EXPECT_EQ(qtlPromptOption("Enter option ? ", "ab10", 0), 0);
  using namespace std::string_literals;
  // The s suffix keeps the zero byte that stands for the empty answer; the comparison would
  // otherwise stop there.
  EXPECT_EQ(console.printed(), "Enter option ? Invalid option \0, valid options are [ab10] ? "s);
}

TEST(PromptString, CopiesTheLineAndGivesNothingForEmptyOrAborted) {
  Console console("name one\n\n");
  EXPECT_EQ(qtlPromptString().value_or("?"), "name one");
  // This read meets the empty line and the next one the end of input; both give no value.
  EXPECT_FALSE(qtlPromptString().has_value());
  EXPECT_FALSE(qtlPromptString().has_value());
}

TEST(PromptValues, IntegerFloatAndVector) {
  Console console("abc\n99999999999\n-42 tail\n\n1.5\n1,2\n1 ,2,3\n1, 2, 3\n");
  std::int32_t n = 7;
  // Three lines go into this call: abc is no number, 99999999999 does not fit 32 bits, and -42 is
  // taken with the text after it ignored.
  EXPECT_EQ(qtlPromptInteger(&n), 1);
  EXPECT_EQ(n, -42);
  float kept = 3;
  EXPECT_EQ(qtlPromptFloat(&kept), 1);  // an empty line leaves the value
  EXPECT_FLOAT_EQ(kept, 3);
  float f = 0;
  EXPECT_EQ(qtlPromptFloat(&f), 1);
  EXPECT_FLOAT_EQ(f, 1.5f);
  float v[3] = {9, 9, 9};
  // "1,2" lacks a component and "1 ,2,3" has a space before a comma; spaces after the commas are
  // accepted.
  EXPECT_EQ(qtlPromptVector(v), 1);
  EXPECT_FLOAT_EQ(v[0], 1);
  EXPECT_FLOAT_EQ(v[2], 3);
  EXPECT_EQ(console.printed(),
            "Invalid entry, (integer) : Invalid entry, (integer) : Invalid entry, (x,y,z) : "
            "Invalid entry, (x,y,z) : ");
}

TEST(PromptValues, ScaleColourAndPowerRanges) {
  {
    // Two numbers are neither a scale nor a vector, while the single 2 fills x, y and z.
    Console console("1,2\n2\n");
    float s[3] = {0, 0, 0};
    EXPECT_EQ(qtlPromptScaleVector(s), 1);
    EXPECT_FLOAT_EQ(s[0], 2);
    EXPECT_FLOAT_EQ(s[1], 2);
    EXPECT_FLOAT_EQ(s[2], 2);
    EXPECT_EQ(console.printed(), "Invalid entry, (S)|(x,y,z) : ");
  }
  {
    // 1.2 and nan both fail the range check, and a lone 0.5 fails as an entry; the limits 0 and 1
    // themselves are valid.
    Console console("0.5,1.2,0\n0.5\nnan,0,0\n0.5,1,0\n");
    float c[4] = {0, 0, 0, 64};
    EXPECT_EQ(qtlPromptColour(c), 1);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[1], 1.0f);
    EXPECT_FLOAT_EQ(c[3], 64.0f);  // the fourth component is kept
    EXPECT_EQ(console.printed(),
              "Invalid colour range, (0 - 1), (r,g,b) : Invalid entry, (r,g,b) : "
              "Invalid colour range, (0 - 1), (r,g,b) : ");
  }
  {
    // 0.5 lies below the lower limit of 1, and 128 is still inside the range.
    Console console("0.5\nx\n128\n");
    float p = 3;
    EXPECT_EQ(qtlPromptPower(&p), 1);
    EXPECT_FLOAT_EQ(p, 128.0f);
    EXPECT_EQ(console.printed(), "Invalid power range, (1 - 128), (P) : Invalid entry, (P) : ");
  }
}

TEST(PromptValues, EndOfInputAbortsAfterInvalidAnswers) {
  Console console("x\ny\n");
  std::int32_t n = 5;
  EXPECT_EQ(qtlPromptInteger(&n), 0);
  EXPECT_EQ(n, 5);
}

}  // namespace
