// Hand-written version-1 text reader (.rwl), the earliest converter build's
// reader: its own tokenizer (the comma is a token), values clamped as they
// are read, and bad vertices, short strips, empty patches and empty objects
// dropped with a message while the read goes on. The colours of each patch
// become version-2 materials through the version-1 material adapter.
//
// Order of calls: open the record with its stream at the start of the file,
// attach the texture-map list, then qpfV1ParseFileBody once; the content
// check follows. Errors: missing braces and a missing first OBJECT end the
// read with -1 (code 0x8006, reported with the file and line); every other
// report sets 0x8006 and the read goes on. Limits: a word of 255 characters
// or more and a number of more than 254 are lexical errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct qpfFile;

// Token codes.
enum : int {
  kV1Object = 0, kV1Patch, kV1Polystrip, kV1Tristrip, kV1Colour, kV1BColour, kV1Ks, kV1BKs, kV1Power, kV1BPower,
  kV1Normals, kV1Cooked, kV1Texture, kV1Opacity,
  kV1Real = 20, kV1Integer = 21,
  kV1Open = 30, kV1Close = 31, kV1BraceOpen = 32, kV1BraceClose = 33, kV1Comma = 34, kV1Equals = 35,
  kV1Eof = 50, kV1Error = 100,
};

// The reading state of one file: its text, the current token and line.
struct qgrV1Lexer {
  const qpfFile* file = nullptr;  // for the messages' file name
  std::string_view text;
  std::size_t pos = 0;
  std::int32_t line = 1;
  int token = kV1Eof;
  double value = 0;           // a number's value
  std::int32_t integer = 0;   // an integer token's value
};

// Reads the next token into the lexer's state; gives its code.
int qpfV1Token(qgrV1Lexer* lexer);

// Reads every object of the file's stream. 0, or -1.
[[nodiscard]] int qpfV1ParseFileBody(qpfFile* file);
// The same over text in memory (tests, fuzzing).
[[nodiscard]] int qpfV1ParseText(qpfFile* file, std::string_view text);
