// Text tokenizer (qpp): splits a text stream into keywords, words, quoted
// strings, numbers and single characters for the text readers.
//
// Order of calls: qppOpenFile (or qppOpenMemory for a byte span) with the
// caller's character sets and static keyword table; then qppNextToken and
// its helpers (qppNextString, qppNextInteger, qppNextFloat, qppExpectChar,
// qppSkipLine, qppPushBackToken, qppTokenString, qppReadBracedNumbers /
// qppReadBracedGroups / qppReadBracedList / qppReadBracedIndexes for whole
// "{ n n n }" groups, qppReadIndexRun) until -2 (end of input); then
// qppCloseFile. A reader of a
// large file may have it read ahead (qppReadAhead ... qppFinishReading). A
// file record owns at most one parser and closes it with itself.
//
// Ownership: the parser owns its name, class table, token text and input
// buffer, and the stream when it opened it by name; a stream handed in stays
// the caller's. The keyword table is borrowed and must outlive the parser.
// Texts returned by qppTokenString live until the next call on the parser.
//
// Limits: tokens grow without a fixed bound (input size is the only limit).
// Numbers are plain decimals only: an optional '-', digits, an optional
// fraction and an optional exponent; hexadecimal floats, "inf" and "nan"
// never form a number, and a value beyond the single-precision range is the
// error token -1. A number keeps its exact double value too, so integers
// above 2^24 (large vertex indexes) come through qppNextInteger unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct qflFile;
class QpfReadAhead;
struct QpfAheadNumeral;
struct QpfAheadGroup;
struct QpfChunkIndex;

// One entry of a caller's static keyword table. The table ends with an
// entry whose name is empty (or null).
struct qppKeyword {
  std::int32_t tokenId;      // value returned for the keyword (readers use 258 up)
  const char* name;          // the keyword as it must appear
  std::int32_t compareMode;  // 1: letter case ignored; anything else: exact
};

// Token values besides keyword ids and single characters (0 to 255).
inline constexpr int kQppError = -1;
inline constexpr int kQppEof = -2;
inline constexpr int kQppWord = -3;    // an unquoted non-keyword word or a quoted string
inline constexpr int kQppNumber = -4;

// Class bits of the class table.
inline constexpr unsigned char kQppUpper = 1;
inline constexpr unsigned char kQppSpace = 2;
inline constexpr unsigned char kQppWordStart = 4;
inline constexpr unsigned char kQppWordEnd = 8;

// Flag bits.
inline constexpr unsigned char kQppEscapes = 1;      // quoted strings know backslash escapes
inline constexpr unsigned char kQppJoinStrings = 2;  // adjacent quoted strings join

struct qppParser {
  std::int32_t lineNumber = 1;     // counted up for every line feed consumed
  std::string name;                // copy of the file name (messages)
  qflFile* stream = nullptr;       // the input, or none for a memory span
  bool ownsStream = false;         // opened by name here: closed with the parser
  unsigned char classes[256] = {}; // class bits of every byte value
  unsigned char commentChar = 0;   // a byte commenting out the rest of the line
  unsigned char flags = 0;         // kQppEscapes, kQppJoinStrings
  int pushedBack = -1;             // pushed-back token, -1 when none
  float lastNumber = 0.0f;         // value of the last number token
  std::string numberText;          // the last number's digits when qppNumberExact still needs them
  double lastNumberExact = 0.0;    // the same number at double precision (qppNumberExact)
  bool exactKnown = true;          // lastNumberExact is up to date
  bool lastWasQuoted = false;      // the last -3 token was a quoted string
  std::string token;               // text of the last token (may hold NUL bytes)
  const qppKeyword* keywords = nullptr;

  // Input: a window of bytes, refilled from the stream, and the bytes held
  // back (unread), last in first out.
  std::vector<unsigned char> buffer;
  std::string pending;
  bool lastFromWindow = false;  // the last byte read came from the window (not held back)
  const unsigned char* cursor = nullptr;
  const unsigned char* limit = nullptr;
  bool streamDone = false;  // the stream gave its last byte
  QpfReadAhead* readAhead = nullptr;  // the stream read ahead (qppReadAhead), or none
  // The numerals of the window that the read-ahead's helper converted, in
  // the window's order, from the first one not yet passed (none: convert
  // every numeral here); aheadBase is the window's start.
  const QpfAheadNumeral* aheadBegin = nullptr;  // the window's index
  std::size_t aheadHits = 0;                      // its entries the walks took
  const QpfAheadNumeral* aheadAt = nullptr;
  const QpfAheadNumeral* aheadEnd = nullptr;
  const unsigned char* aheadBase = nullptr;
  // The braced groups of the window that the helper found whole (their
  // numerals in the index above), from the first one not yet passed.
  const QpfAheadGroup* aheadGroupAt = nullptr;
  const QpfAheadGroup* aheadGroupEnd = nullptr;
  const QpfAheadGroup* aheadGroupBegin = nullptr;
  // The window's index while its helper still makes it (the ends above are
  // its entries published so far); none once it is whole.
  const QpfChunkIndex* aheadLive = nullptr;

  // Lookup indexes over the keyword table, built once at open.
  struct Index;
  Index* index = nullptr;
  std::string scratch;  // text of qppTokenString for numbers and characters
  // The last short word looked up (up to eight bytes, in the low bytes of
  // recentWord) and its token: a file repeats its keywords word after word.
  std::uint64_t recentWord = 0;
  std::size_t recentLength = 0;  // 0: none yet
  int recentToken = 0;
  // The braces are character tokens, no byte of "{ numbers }" is the
  // comment byte and none that starts a numeral is white space, so the
  // braced readers below may take such groups whole.
  bool bracedPlain = false;
  bool blankIsSpace = false;  // ' ' is white space (and not the comment byte)
  bool commaBlankSpace = false;  // ',' too

  qppParser() = default;
  qppParser(const qppParser&) = delete;
  qppParser& operator=(const qppParser&) = delete;
  ~qppParser();
};

// Makes a parser on `stream`, or on the file `name` opened for reading when
// no stream is given. Null sets choose the defaults: white space blank, tab,
// line feed, carriage return, 0x1a and form feed; word starts '/', '\' and
// the letters; word ends ",{}()=" and the white space. `comment` is a byte
// that comments out the rest of a line (0 still matches a NUL byte).
// Gives none when the name or the keyword table is missing or the file
// cannot be opened.
[[nodiscard]] qppParser* qppOpenFile(const char* name, qflFile* stream, unsigned char flags,
                                     const char* whiteSpace, const char* wordStart,
                                     const char* wordEnd, unsigned char comment,
                                     const qppKeyword* keywords);

// The same over a byte span that must outlive the parser; `name` is used in
// messages only.
[[nodiscard]] qppParser* qppOpenMemory(const char* name, const void* data, std::size_t byteCount,
                                       unsigned char flags, const char* whiteSpace,
                                       const char* wordStart, const char* wordEnd,
                                       unsigned char comment, const qppKeyword* keywords);

// Closes the stream when the parser opened it and frees the parser; none is
// accepted.
void qppCloseFile(qppParser* parser);

// Has the rest of the parser's stream read ahead on a helper thread where it
// is a large file (pfile/pfreadahead.h); nothing for anything else. The
// stream is then the parser's alone until qppFinishReading, which a reader
// calls before it hands the stream back (before the stream is closed).
void qppReadAhead(qppParser* parser);

// Has the numerals of a memory parser's span indexed at once on the caller's
// thread, as the read-ahead's helpers index a file's chunks, so that the
// braced readers take them from the index (the way to check the index
// against their own conversion). Nothing for a parser over a stream, one
// that is not plain, or a span of kQppIndexedWindowBytes or more; call it
// before reading.
void qppIndexWindow(qppParser* parser);
inline constexpr std::size_t kQppIndexedWindowBytes = std::size_t{1} << 24;

// The same, indexed as a helper indexes a chunk whose reader has gone past
// the index to `readerAt` (bytes from the span's start): the entries up to
// a little way past it are left out (0: none).
void qppIndexWindowPast(qppParser* parser, std::size_t readerAt);

// Stops the read-ahead; the bytes it read are still the parser's, and the
// parser reads on from the stream itself after them. Nothing when none runs.
void qppFinishReading(qppParser* parser);

// Gives the pushed-back token if any, else the next token of the input.
// A missing parser gets the null-pointer report and -1.
[[nodiscard]] int qppNextToken(qppParser* parser);

// Makes the next qppNextToken give `token`; -1 when a token is already held.
int qppPushBackToken(qppParser* parser, int token);

// The text of a token value: a keyword's name, the token text for -3, the
// last number with "%g" for -4, "PARSER_EOF", "PARSER_ERROR", or the
// character. None for a missing parser.
[[nodiscard]] const char* qppTokenString(qppParser* parser, int token);

// Reads a token of any kind and leaves its text in parser->token; 0, or -1 at
// the end of the input or on the error token.
[[nodiscard]] int qppNextString(qppParser* parser);

// The last number at double precision (made on first use, so that reading
// reals pays for one conversion only).
[[nodiscard]] double qppNumberExact(qppParser* parser);

// The next token must be a number of integral value inside the 32-bit range;
// the (truncated, range-limited) value is stored in every case of a number.
// 0 or -1.
[[nodiscard]] int qppNextInteger(qppParser* parser, std::int32_t* value);

// The next token must be a number; its value is stored. 0 or -1.
[[nodiscard]] int qppNextFloat(qppParser* parser, float* value);

// 0 when the next token is the character `c`, else -1 (the token is consumed).
[[nodiscard]] int qppExpectChar(qppParser* parser, int c);

// Reads "{", `count` numbers and "}" at once where the group lies whole in
// the input window in its plain form: numbers of the tokenizer's decimal
// form that convert without the library, white space between them, no
// token held back. Gives 1 with the values stored (as qppNextFloat gives
// them; count of at least 1) and the parser as after the "}" token,
// lines counted; 0 with nothing consumed when the input there is anything
// else, which the caller then reads token by token (`values` may have been
// written).
[[nodiscard]] int qppReadBracedNumbers(qppParser* parser, int count, float* values);

// The same for a run of such groups, one after another with white space
// between them: reads up to `maxGroups` (at least 1) of them, as far as the
// run lies in the window in its plain form, storing `count` values a group.
// Gives how many were taken, the parser as after the last one's "}"; 0 with
// nothing consumed when the first is not taken (`values` may have been
// written past the groups taken).
[[nodiscard]] int qppReadBracedGroups(qppParser* parser, int count, int maxGroups, float* values);

// The same for a whole braced list of such groups, "{ {..} {..} ... }":
// where the list's "{", one to `maxGroups` groups and its "}" lie in the
// window in the plain form, reads them all and gives the number of groups,
// the parser as after the list's "}"; 0 with nothing consumed for anything
// else (no group, more groups, a group not taken; `values` may have been
// written), which the caller reads token by token and group by group.
[[nodiscard]] int qppReadBracedList(qppParser* parser, int count, int maxGroups, float* values);

// The same for "{", `count` vertex indexes and "}": plain decimal integers
// (digits only) below `limit`. 1 with the indexes stored; 0 with nothing
// consumed for anything else (a sign, a fraction, an index out of range).
[[nodiscard]] int qppReadBracedIndexes(qppParser* parser, int count, std::int32_t* indexes, std::int32_t limit);

// The same for a run of such groups (a connection list's faces): up to
// `maxGroups` (at least 1), as far as the run lies in the window in its plain
// form, `count` indexes a group. Gives how many were taken, the parser as
// after the last one's "}"; 0 with nothing consumed when the first is not
// taken (`indexes` may have been written past the groups taken).
[[nodiscard]] int qppReadBracedIndexGroups(qppParser* parser, int count, int maxGroups, std::int32_t* indexes,
                                           std::int32_t limit);

// Reads the run of vertex indexes that follows (plain decimal integers below
// `limit`, white space between them) as far as it lies in the input window,
// appending them to `out`; stops before anything else. Gives how many were
// taken, the parser as after the last one's number token; 0 with nothing
// consumed.
std::size_t qppReadIndexRun(qppParser* parser, std::int32_t limit, std::vector<std::int32_t>* out);

// Reads up to and including the next line feed (or to the end of the
// input), drops a pushed-back token and counts the line.
void qppSkipLine(qppParser* parser);

// Reads raw bytes up to `terminator` into the token (carriage returns
// dropped, line feeds counted); -3, or -1 at the end of the input.
[[nodiscard]] int qppReadToNextChar(qppParser* parser, int terminator);

// Reads the rest of a quoted string with escapes (after its opening quote);
// -3, or -1 when the input ends inside the string (the text so far is kept).
[[nodiscard]] int qppReadQuotedString(qppParser* parser);

