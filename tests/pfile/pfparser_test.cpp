// Tokenizer: character classes, keywords, numbers, quoted strings, escapes,
// comments, push-back and line counting, on memory spans.
#include "pfile/pfparser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pfile/pfreadahead.h"
#include "tests/support/scratch.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

const qppKeyword kKeys[] = {
    {258, "VERSION", 0}, {259, "F_MATERIAL", 0}, {260, "DEFAULT", 0},
    {261, "D_TEXTURE", 0}, {262, "m", 0},       {263, "Loose", 1},
    {264, "LOOSE", 0},   {0, "", 0},
};

// The readers' settings.
constexpr const char kWhite[] = ", \t\n\r\x1a\f";
constexpr const char kStart[] = "/*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char kEnd[] = ";,{}()= \t\n\r\x1a\f";

struct Tok {
  int value;
  std::string text;
};

std::vector<Tok> tokens(const std::string& input, bool readerSets = true, unsigned char flags = 3,
                        unsigned char comment = 0) {
  qppParser* p = readerSets ? qppOpenMemory("t", input.data(), input.size(), flags, kWhite, kStart, kEnd, comment, kKeys)
                            : qppOpenMemory("t", input.data(), input.size(), flags, nullptr, nullptr, nullptr, comment, kKeys);
  std::vector<Tok> out;
  for (int guard = 0; guard < 1000; ++guard) {
    int t = qppNextToken(p);
    out.push_back({t, qppTokenString(p, t)});
    if (t == kQppEof) break;
  }
  qppCloseFile(p);
  return out;
}

TEST(Tokenizer, SplitsHeaderItemIntoKeywordCharactersAndNumbers) {
  auto t = tokens("VERSION=2:07;");
  std::vector<std::pair<int, std::string>> want = {
      {258, "VERSION"}, {'=', "="}, {kQppNumber, "2"}, {':', ":"}, {kQppNumber, "7"}, {';', ";"}, {kQppEof, "PARSER_EOF"}};
  ASSERT_EQ(t.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t[i].value, want[i].first) << i;
    EXPECT_EQ(t[i].text, want[i].second) << i;
  }
}

TEST(Tokenizer, WordEndSetsDecideWhereWordsStop) {
  auto reader = tokens("F_MATERIAL=DEFAULT;");
  ASSERT_EQ(reader.size(), 5u);
  EXPECT_EQ(reader[0].value, 259);
  EXPECT_EQ(reader[1].value, '=');
  EXPECT_EQ(reader[2].value, 260);
  EXPECT_EQ(reader[3].value, ';');
  // The default word ends do not include ';', so the word runs on.
  auto plain = tokens("F_MATERIAL=DEFAULT;", false);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[2].value, kQppWord);
  EXPECT_EQ(plain[2].text, "DEFAULT;");
}

TEST(Tokenizer, WordsKeepDigitsDashesAndColons) {
  auto t = tokens("MRV-RWL2 lib:red.x");
  EXPECT_EQ(t[0].value, kQppWord);
  EXPECT_EQ(t[0].text, "MRV-RWL2");
  EXPECT_EQ(t[1].text, "lib:red.x");
}

TEST(Tokenizer, KeywordCaseRules) {
  auto t = tokens("m M loose LOOSE");
  EXPECT_EQ(t[0].value, 262);       // the lower-case unit keyword
  EXPECT_EQ(t[1].value, kQppWord);  // compared with case
  EXPECT_EQ(t[2].value, 263);       // mode 1 ignores case
  EXPECT_EQ(t[3].value, 263);       // the first table entry wins
}

TEST(Tokenizer, CommasAreWhiteSpaceForTheReaders) {
  auto t = tokens("{1,2,3}");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].value, '{');
  EXPECT_EQ(t[1].value, kQppNumber);
  EXPECT_EQ(t[3].text, "3");
  EXPECT_EQ(t[4].value, '}');
}

TEST(Tokenizer, TextureFlagIsANumberAndAKeyword) {
  auto t = tokens("2D_TEXTURE");
  EXPECT_EQ(t[0].value, kQppNumber);
  EXPECT_EQ(t[0].text, "2");
  EXPECT_EQ(t[1].value, 261);
}

TEST(Tokenizer, NumbersArePlainDecimals) {
  struct Case {
    const char* input;
    std::vector<int> values;
    double first;
  };
  const Case cases[] = {
      {"-1.5e3", {kQppNumber}, -1500.0},
      {".25", {kQppNumber}, 0.25},
      {"1e", {kQppNumber, kQppWord}, 1.0},          // exponent without digits
      {"1e+x", {kQppNumber, kQppWord}, 1.0},
      {"0x1p3", {kQppNumber, kQppWord}, 0.0},       // no hexadecimal floats
      {"-inf", {kQppNumber, kQppWord}, 0.0},        // no infinities
      {"-nan", {kQppNumber, kQppWord}, 0.0},
      {"1e39", {kQppError}, 0.0},                   // beyond single precision
      {"1e-60", {kQppNumber}, 0.0},                 // underflow is zero
      {"-", {kQppNumber}, 0.0},
      {"3.", {kQppNumber}, 3.0},
      {"4294967297", {kQppNumber}, 4294967297.0},
  };
  for (const Case& c : cases) {
    std::string in = c.input;
    qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<int> got;
    double first = 0;
    for (int t = qppNextToken(p); t != kQppEof; t = qppNextToken(p)) {
      if (got.empty()) first = qppNumberExact(p);
      got.push_back(t);
    }
    EXPECT_EQ(got, c.values) << c.input;
    EXPECT_EQ(first, c.first) << c.input;
    qppCloseFile(p);
  }
}

// Random numerals of every shape (digit counts, fractions, exponents, exact
// midpoints between floats) give the float and the double the
// library's correctly rounded conversions give.
TEST(Tokenizer, NumbersConvertAsTheLibraryDoes) {
  std::mt19937_64 random(5);
  std::string in;
  std::vector<std::string> numerals;
  for (int i = 0; i < 60000; ++i) {
    std::string n;
    if (random() % 4 == 0) n.push_back('-');
    const int whole = static_cast<int>(random() % 12);
    const int fraction = static_cast<int>(random() % 12);
    for (int d = 0; d < whole; ++d) n.push_back(static_cast<char>('0' + random() % 10));
    if (whole == 0 || random() % 2 == 0) {
      n.push_back('.');
      for (int d = 0; d < fraction || n.back() == '.'; ++d) n.push_back(static_cast<char>('0' + random() % 10));
    }
    if (random() % 3 == 0) {
      n.push_back('e');
      const int power = static_cast<int>(random() % 70) - 35;
      n += std::to_string(power);
    }
    if (i % 5 == 0) {  // a midpoint between two floats, exactly: ties round to even
      const double odd = 16777216.0 + static_cast<double>(2 * (random() % 8000000) + 1);
      char text[64];
      std::snprintf(text, sizeof text, "%.0f", std::ldexp(odd, static_cast<int>(random() % 21)));
      n = text;
    }
    numerals.push_back(n);
    in += n + " ";
  }
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  for (const std::string& n : numerals) {
    float single = 0;
    auto rs = std::from_chars(n.data(), n.data() + n.size(), single);
    const int token = qppNextToken(p);
    if (rs.ec != std::errc()) continue;  // beyond the range: the slow path's own cases
    ASSERT_EQ(token, kQppNumber) << n;
    ASSERT_EQ(std::memcmp(&single, &p->lastNumber, sizeof single), 0) << n;
    double exact = 0;
    std::from_chars(n.data(), n.data() + n.size(), exact);
    ASSERT_EQ(qppNumberExact(p), exact) << n;
  }
  qppCloseFile(p);
}

TEST(Tokenizer, NegativeZeroKeepsItsSign) {
  std::string in = "-0 -0.0";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(qppNextToken(p), kQppNumber);
    EXPECT_TRUE(std::signbit(p->lastNumber)) << i;
  }
  qppCloseFile(p);
}

TEST(Tokenizer, IntegersAboveSinglePrecisionStayExact) {
  std::string in = "16777217 2.5 4294967296";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  std::int32_t v = 0;
  EXPECT_EQ(qppNextInteger(p, &v), 0);
  EXPECT_EQ(v, 16777217);
  EXPECT_EQ(qppNextInteger(p, &v), -1);  // not integral, but stored
  EXPECT_EQ(v, 2);
  EXPECT_EQ(qppNextInteger(p, &v), -1);  // beyond 32 bits
  EXPECT_EQ(v, 2147483647);
  qppCloseFile(p);
}

TEST(Tokenizer, QuotedStringsEscapesAndJoining) {
  struct Case {
    std::string input;
    unsigned char flags;
    std::string text;
  };
  const Case cases[] = {
      {R"("a\n\t\b\r\\\"z")", 3, std::string("a\n\t\b\r\\\"z")},
      {"\"a\\\nb\"", 3, "ab"},             // continuation
      {"\"a\\\r\nb\"", 3, "ab"},           // continuation with CR LF
      {R"("\0xe9\0x07")", 3, "\xe9\x07"},
      {R"("\101")", 3, "A"},               // octal
      {R"("\0xg1")", 3, std::string(1, '\x40')},  // bad first digit: 0x3f + 1
      {R"("\0xgg")", 3, "\x3f"},
      {R"("\9a")", 3, "9a"},
      {R"("\q")", 3, "q"},
      {"\"a\"  \n \"b\"", 3, "ab"},
      {"\"a\\0\"", 1, std::string("a0")},
      {R"("a\n")", 0, "a\\n"},             // raw mode keeps the backslash
      {std::string("\"a\0b\"", 5), 3, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    qppParser* p = qppOpenMemory("t", c.input.data(), c.input.size(), c.flags, kWhite, kStart, kEnd, 0, kKeys);
    EXPECT_EQ(qppNextToken(p), kQppWord) << c.input;
    EXPECT_TRUE(p->lastWasQuoted);
    EXPECT_EQ(p->token, c.text) << c.input;
    qppCloseFile(p);
  }
  // Without the join flag the second string stays a token of its own.
  auto t = tokens("\"a\" \"b\"", true, 1);
  EXPECT_EQ(t[0].text, "a");
  EXPECT_EQ(t[1].text, "b");
}

TEST(Tokenizer, EndOfInputInsideAStringIsAnError) {
  for (std::string in : {"\"abc", "\"ab\\", "\"ab\\0x", "\"ab\\0x4"}) {
    qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    EXPECT_EQ(qppNextToken(p), kQppError) << in;
    EXPECT_EQ(qppNextToken(p), kQppEof) << in;
    qppCloseFile(p);
  }
}

TEST(Tokenizer, CountsLinesEverywhere) {
  std::string in = "a\nb\r\n\"x\ny\\\nz\"\nc";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->lineNumber, 1);
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->lineNumber, 2);
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->token, "x\nyz");
  EXPECT_EQ(p->lineNumber, 6);  // the join look-ahead passed the last line feed
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->token, "c");
  EXPECT_EQ(p->lineNumber, 6);
  qppCloseFile(p);
}

TEST(Tokenizer, NulCommentsOutTheLineWithCommentCharacterZero) {
  std::string in("a\0 b c\nd", 8);
  auto t = tokens(in);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, "a");
  EXPECT_EQ(t[1].text, "d");
  auto h = tokens("a # b\nc", true, 3, '#');
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[1].text, "c");
}

TEST(Tokenizer, PushBackHoldsOneToken) {
  std::string in = "a b";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  int t = qppNextToken(p);
  EXPECT_EQ(qppPushBackToken(p, t), 0);
  EXPECT_EQ(qppPushBackToken(p, t), -1);
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->token, "a");
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->token, "b");
  qppCloseFile(p);
}

TEST(Tokenizer, HelpersReadTypedTokens) {
  std::string in = "{ 1.5 x ; rest of line\nnext ) \"abc";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  EXPECT_EQ(qppExpectChar(p, '{'), 0);
  float f = 0;
  EXPECT_EQ(qppNextFloat(p, &f), 0);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(qppNextFloat(p, &f), -1);
  EXPECT_EQ(qppNextString(p), 0);
  EXPECT_EQ(p->token, ";");
  qppSkipLine(p);
  EXPECT_EQ(p->lineNumber, 2);
  EXPECT_EQ(qppNextString(p), 0);
  EXPECT_EQ(p->token, "next");
  EXPECT_EQ(qppReadToNextChar(p, '"'), kQppWord);
  EXPECT_EQ(p->token, " ) ");
  EXPECT_EQ(qppReadToNextChar(p, '"'), kQppError);
  EXPECT_EQ(qppNextString(p), -1);
  qppCloseFile(p);
}

TEST(Tokenizer, LongWordsAndStringsGrowWithoutLimit) {
  std::string word(100000, 'w');
  std::string in = word + " \"" + std::string(70000, 's') + "\"";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->token.size(), 100000u);
  EXPECT_EQ(qppNextToken(p), kQppWord);
  EXPECT_EQ(p->token.size(), 70000u);
  qppCloseFile(p);
}

// A stream is read in windows; tokens that straddle a window's end must come
// out as they do from one span.
TEST(Tokenizer, StreamWindowsGiveTheSameTokens) {
  std::string in;
  for (int i = 0; in.size() < 300000; ++i) {
    in += std::to_string(i % 1000) + "." + std::to_string(i % 7) + "e-" + std::to_string(i % 3) + " ";
    in += (i % 5 == 0) ? "word_" + std::to_string(i) + "\n" : "";
    in += (i % 11 == 0) ? "\"q\\\"x\" " : "";
    in += (i % 13 == 0) ? "1e" : "";
    in += (i % 17 == 0) ? "-.5E+" : "";
  }
  qppParser* whole = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  qflFile* stream = qflOpenMemory(in.data(), in.size(), "s");
  qppParser* windows = qppOpenFile("s", stream, 3, kWhite, kStart, kEnd, 0, kKeys);
  for (int n = 0;; ++n) {
    int a = qppNextToken(whole);
    int b = qppNextToken(windows);
    ASSERT_EQ(a, b) << n;
    if (a == kQppEof) break;
    ASSERT_EQ(std::string(qppTokenString(whole, a)), std::string(qppTokenString(windows, b))) << n;
    if (a == kQppNumber) {
      ASSERT_EQ(qppNumberExact(whole), qppNumberExact(windows)) << n;
    }
  }
  EXPECT_EQ(whole->lineNumber, windows->lineNumber);
  qppCloseFile(whole);
  qppCloseFile(windows);
  (void)qflClose(stream);
}

// What the token-by-token reading gives after a group: the values of its
// numbers, the last number's float and double, the line, and the tokens
// that follow (their text), to compare the braced readers with.
struct Trace {
  std::vector<float> values;
  float lastNumber = 0;
  double lastExact = 0;
  int line = 0;
  std::vector<std::string> rest;
};

std::string restOf(qppParser* p) {
  std::string out;
  for (int t = qppNextToken(p); t != kQppEof; t = qppNextToken(p)) out += std::to_string(t) + ":" + qppTokenString(p, t) + " ";
  return out + "@" + std::to_string(p->lineNumber);
}

// note: the braced readers either take the whole group, exactly as the
// tokens would give it, or leave the parser untouched.
TEST(Tokenizer, BracedGroupsReadAsTheirTokens) {
  struct Case {
    std::string input;
    int count;
    bool taken;    // the braced reader takes the group
    bool indexes;  // qppReadBracedIndexes (limit 1000) rather than the reals
  };
  const Case cases[] = {
      {"  {0.5, 0, 0.2}\n x", 3, true, false},
      {"\n\r\n        {-1.25e-3 4E+2\n 7.} }", 3, true, false},
      {"{1-2 .5}", 3, true, false},                        // numbers that end at the next one's sign or point
      {"{-0 0.000000000000000000001 1e22}", 3, true, false},
      {"{0.123456789 16777218 123456.789e5}", 3, true, false},  // past the float fast path: the double one
      {"{1e 2 3}", 3, false, false},                       // an 'e' starting a word
      {"{1 2}", 3, false, false},
      {"{1 2 3 4}", 3, false, false},
      {"{- 2 3}", 3, false, false},                        // a '-' without digits
      {"{1 2 1234567890123456}", 3, false, false},         // too many digits for the quick conversion
      {"{1 2 1e39}", 3, false, false},                     // beyond the range: the error token
      {"{1 2 16777217}", 3, false, false},                 // a midpoint between two floats
      {std::string("{1 \0 2 3}\n4", 11), 3, false, false}, // the comment byte
      {"{1 \"2\" 3}", 3, false, false},
      {"x {1 2 3}", 3, false, false},
      {"{1 2 3", 3, false, false},                         // the input ends inside the group
      {"{1 2 3}", 0, false, false},
      {"{ 1, 20, 300 }\n}", 3, true, true},
      {"{0007 999 0}", 3, true, true},
      {"{1 2 1000}", 3, false, true},                      // beyond the limit
      {"{1 -0 2}", 3, false, true},
      {"{1 2.0 3}", 3, false, true},
      {"{1 2 3e0}", 3, false, true},
      {"{1 2 12345678901}", 3, false, true},
  };
  for (const Case& c : cases) {
    // The tokens, as a reader without the braced readers takes them.
    qppParser* plain = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    Trace want;
    bool whole = qppNextToken(plain) == '{';
    for (int i = 0; whole && i < c.count; ++i) {
      whole = qppNextToken(plain) == kQppNumber;
      want.values.push_back(plain->lastNumber);
    }
    whole = whole && c.count > 0 && qppNextToken(plain) == '}';
    want.lastNumber = plain->lastNumber;
    want.lastExact = qppNumberExact(plain);
    want.line = plain->lineNumber;
    const std::string wantRest = restOf(plain);
    qppCloseFile(plain);

    qppParser* p = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<float> values(static_cast<std::size_t>(c.count) + 1);
    std::vector<std::int32_t> indexes(values.size());
    const int got = c.indexes ? qppReadBracedIndexes(p, c.count, indexes.data(), 1000)
                              : qppReadBracedNumbers(p, c.count, values.data());
    ASSERT_EQ(got, c.taken ? 1 : 0) << c.input;
    if (got == 1) {
      ASSERT_TRUE(whole) << c.input;
      for (int i = 0; i < c.count; ++i) {
        const float v = c.indexes ? static_cast<float>(indexes[static_cast<std::size_t>(i)]) : values[static_cast<std::size_t>(i)];
        EXPECT_EQ(std::memcmp(&v, &want.values[static_cast<std::size_t>(i)], sizeof v), 0) << c.input << " " << i;
      }
      EXPECT_EQ(std::memcmp(&p->lastNumber, &want.lastNumber, sizeof want.lastNumber), 0) << c.input;
      EXPECT_EQ(qppNumberExact(p), want.lastExact) << c.input;
      EXPECT_EQ(p->lineNumber, want.line) << c.input;
      EXPECT_EQ(restOf(p), wantRest) << c.input;
    } else {
      // Untouched: the whole input still reads as it did.
      qppParser* fresh = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
      EXPECT_EQ(restOf(p), restOf(fresh)) << c.input;
      qppCloseFile(fresh);
    }
    qppCloseFile(p);
  }
  // A token held back comes first: the group is not taken.
  std::string in = "{1 2 3}";
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  ASSERT_EQ(qppPushBackToken(p, ';'), 0);
  float v[3];
  EXPECT_EQ(qppReadBracedNumbers(p, 3, v), 0);
  EXPECT_EQ(qppNextToken(p), ';');
  EXPECT_EQ(qppReadBracedNumbers(p, 3, v), 1);
  qppCloseFile(p);
}

// A run of groups read at once is the run of single groups read one by one:
// as many, the same values, the parser in the same state after them, up to
// the cap and the first group that is not taken; with the window's numerals
// and groups indexed first (as the read-ahead's helpers index a chunk) too.
TEST(Tokenizer, RunsOfBracedGroupsReadAsSingleGroups) {
  struct Case {
    std::string input;
    int count;
    int maxGroups;
    int taken;
  };
  const Case cases[] = {
      {"{1, 2, 3}\n  {4, 5, 6}\r\n\t{-7.5, .25, 8e-3}\n}", 3, 10, 3},
      {"{1 2 3} {4 5 6} {7 8 9} {10 11 12}", 3, 2, 2},              // the cap
      {"{1 2 3} {4 5} {7 8 9}", 3, 10, 1},                          // a short group ends the run
      {"{1 2 3} {4 5 x} {7 8 9}", 3, 10, 1},
      {"{1 2 3} // note\n {7 8 9}", 3, 10, 1},                      // a comment
      {"{1 2 3}{4 5 6}}", 3, 10, 2},                                // no white space between
      {"{1}\n{2}\n{3}", 1, 10, 3},                                  // the last ends the input
      {"{0.5, -0, 12345678901234567}", 3, 10, 0},                   // too many digits for the quick way
      {"x {1 2 3}", 3, 10, 0},
      {"{1,\n 2,\r\n 3}\n\n\n  {4 5 6}", 3, 10, 2},                  // line feeds inside and after
      {"{1 2 3} {4 5 6 7} {8 9 10}", 3, 10, 1},                      // a long group ends the run
      {"{1 2 3} {4 5-6} {7 8 9}", 3, 10, 3},                        // a numeral right after another
      {"{1 2 3}" + std::string(70000, ' ') + "{4 5 6}", 3, 10, 2},  // a long gap
  };
  constexpr int kCases = sizeof cases / sizeof cases[0];
  for (int pass = 0; pass < 2 * kCases; ++pass) {
    const Case& c = cases[pass % kCases];
    const bool indexed = pass >= kCases;
    qppParser* single = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<float> want;
    int wantTaken = 0;
    float group[12];
    while (wantTaken < c.maxGroups && qppReadBracedNumbers(single, c.count, group) == 1) {
      want.insert(want.end(), group, group + c.count);
      ++wantTaken;
    }
    ASSERT_EQ(wantTaken, c.taken) << c.input;
    qppParser* run = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    if (indexed) qppIndexWindow(run);
    std::vector<float> got(static_cast<std::size_t>(c.count * c.maxGroups));
    ASSERT_EQ(qppReadBracedGroups(run, c.count, c.maxGroups, got.data()), c.taken) << c.input;
    got.resize(want.size());
    EXPECT_TRUE(got.empty() || std::memcmp(got.data(), want.data(), want.size() * sizeof(float)) == 0) << c.input;
    if (c.taken > 0) {
      EXPECT_EQ(std::memcmp(&run->lastNumber, &single->lastNumber, sizeof(float)), 0) << c.input;
      EXPECT_EQ(qppNumberExact(run), qppNumberExact(single)) << c.input;
    }
    EXPECT_EQ(run->lineNumber, single->lineNumber) << c.input;
    EXPECT_EQ(restOf(run), restOf(single)) << c.input;
    qppCloseFile(single);
    qppCloseFile(run);
  }
}

// A run of index groups read at once is the run of single index groups
// read one by one: as many, the same indexes, the parser in the same state.
TEST(Tokenizer, RunsOfIndexGroupsReadAsSingleGroups) {
  struct Case {
    std::string input;
    int maxGroups;
    int taken;
  };
  const Case cases[] = {
      {"{0, 1, 2}\n  {3, 4, 5}\r\n  {999, 0, 7}\n}", 10, 3},
      {"{0 1 2} {3 4 5} {6 7 8}", 2, 2},     // the cap
      {"{0 1 2} {3 4 1000} {6 7 8}", 10, 1},  // beyond the limit ends the run
      {"{0 1 2} {3 -4 5}", 10, 1},
      {"{0 1 2} {3 4.0 5}", 10, 1},
      {"{0 1 2} {3 4}", 10, 1},
      {"{0 1 2}{3 4 5}", 10, 2},
      {"{1 2 3e0}", 10, 0},
  };
  for (const Case& c : cases) {
    qppParser* single = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<std::int32_t> want;
    std::int32_t face[3];
    while (static_cast<int>(want.size()) < 3 * c.maxGroups && qppReadBracedIndexes(single, 3, face, 1000) == 1)
      want.insert(want.end(), face, face + 3);
    ASSERT_EQ(static_cast<int>(want.size()), 3 * c.taken) << c.input;
    qppParser* run = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<std::int32_t> got(static_cast<std::size_t>(3 * c.maxGroups));
    ASSERT_EQ(qppReadBracedIndexGroups(run, 3, c.maxGroups, got.data(), 1000), c.taken) << c.input;
    got.resize(want.size());
    EXPECT_TRUE(got == want) << c.input;
    EXPECT_EQ(run->lastNumber, single->lastNumber) << c.input;
    EXPECT_EQ(qppNumberExact(run), qppNumberExact(single)) << c.input;
    EXPECT_EQ(run->lineNumber, single->lineNumber) << c.input;
    EXPECT_EQ(restOf(run), restOf(single)) << c.input;
    qppCloseFile(single);
    qppCloseFile(run);
  }
}

// A whole list of groups is read at once just where its tokens are "{",
// plain groups and "}"; anything else is left untouched to the tokens; with
// the window indexed first too.
TEST(Tokenizer, WholeBracedListsReadAsTheirTokens) {
  struct Case {
    std::string input;
    int maxGroups;
    int taken;  // groups of the list read, 0: none and nothing consumed
  };
  const Case cases[] = {
      {"{\n  {1, 2, 3}\r\n  {-4.5, .5, 6e2}\n}\nPOLYGON", 10, 2},
      {"{{1 2 3}}", 10, 1},
      {"{ {1 2 3} {4 5 6} }", 2, 2},     // exactly the cap
      {"{ {1 2 3} {4 5 6} }", 1, 0},     // more groups than the cap
      {"{ }", 10, 0},
      {"{ {1 2 3} x }", 10, 0},
      {"{ {1 2 3} {4 5} }", 10, 0},      // a short group
      {"{ {1 2 3} // note\n }", 10, 0},
      {"{ {1 2 3} ", 10, 0},             // no closing brace
      {"x { {1 2 3} }", 10, 0},
      {"{{1 2 3}{4 5 6}}", 10, 2},                  // no white space anywhere
      {"{ {1 2 3} {4 5 6 7} }", 10, 0},             // a long group
      {"{\n\n {1\n2\n3}\n\n}\n", 10, 1},           // line feeds inside and after
      {"{ {1 2 3} 4 {5 6 7} }", 10, 0},             // a numeral between the groups
      {"{ {{1 2 3}} }", 10, 0},                     // a list inside
      {"{ {1 2 3} {4 5 6} } { {7 8 9} }", 10, 2},   // the first of two lists
  };
  constexpr int kCases = sizeof cases / sizeof cases[0];
  for (int pass = 0; pass < 2 * kCases; ++pass) {
    const Case& c = cases[pass % kCases];
    const bool indexed = pass >= kCases;
    qppParser* tokens = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<float> want;
    if (c.taken > 0) {
      ASSERT_EQ(qppNextToken(tokens), '{') << c.input;
      for (int g = 0; g < c.taken; ++g) {
        ASSERT_EQ(qppNextToken(tokens), '{') << c.input;
        for (int i = 0; i < 3; ++i) {
          ASSERT_EQ(qppNextToken(tokens), kQppNumber) << c.input;
          want.push_back(tokens->lastNumber);
        }
        ASSERT_EQ(qppNextToken(tokens), '}') << c.input;
      }
      ASSERT_EQ(qppNextToken(tokens), '}') << c.input;
    }
    qppParser* list = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    if (indexed) qppIndexWindow(list);
    std::vector<float> got(static_cast<std::size_t>(3 * c.maxGroups));
    ASSERT_EQ(qppReadBracedList(list, 3, c.maxGroups, got.data()), c.taken) << c.input;
    got.resize(want.size());
    EXPECT_TRUE(got == want) << c.input;
    if (c.taken > 0) {
      EXPECT_EQ(list->lastNumber, tokens->lastNumber) << c.input;
      EXPECT_EQ(qppNumberExact(list), qppNumberExact(tokens)) << c.input;
    }
    EXPECT_EQ(list->lineNumber, tokens->lineNumber) << c.input;
    EXPECT_EQ(restOf(list), restOf(tokens)) << c.input;
    qppCloseFile(tokens);
    qppCloseFile(list);
  }
}

// Words repeated, one after another or apart, in and out of letter case
// and as prefixes of each other, give each the token it gives alone.
TEST(Tokenizer, RepeatedWordsGiveTheirOwnTokens) {
  const std::vector<std::string> words = {"Loose", "LOOSE", "Loose", "loose", "loose", "m", "m", "mm",
                                          "VERSION", "VERSION", "VERSIONS", "x", "x", "D_TEXTURE", "D_TEXTURE",
                                          "F_MATERIAL", "F_MATERIA", "F_MATERIAL"};
  std::string in;
  for (const std::string& w : words) in += w + " ";
  in += "        ";  // room past the last word
  qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  for (const std::string& w : words) {
    const std::string alone = w + "        ";
    qppParser* single = qppOpenMemory("t", alone.data(), alone.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    EXPECT_EQ(qppNextToken(p), qppNextToken(single)) << w;
    EXPECT_EQ(p->token, w);
    qppCloseFile(single);
  }
  EXPECT_EQ(qppNextToken(p), kQppEof);
  qppCloseFile(p);
}

// A large file read ahead gives the tokens of the same bytes in memory, and
// the parser reads on by itself after the read-ahead stops part way.
TEST(Tokenizer, ReadAheadGivesTheTokensOfTheBytes) {
  std::string in;
  for (int i = 0; in.size() < (std::size_t{6} << 20); ++i)
    in += "  POLYGON {\n    {" + std::to_string(i) + ".5, -0.25, " + std::to_string(i % 7) + "e-3}\n  } VERSION\n";
  kqttest::ScratchDir dir;
  dir.write("big", in);
  for (const bool stopEarly : {false, true}) {
    qflFile* stream = qflOpen(dir.at("big").c_str(), "rb", 0);
    ASSERT_NE(stream, nullptr);
    qppParser* ahead = qppOpenFile("big", stream, 3, kWhite, kStart, kEnd, 0, kKeys);
    qppParser* memory = qppOpenMemory("m", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    qppReadAhead(ahead);
    ASSERT_NE(ahead->readAhead, nullptr);
    for (int n = 0;; ++n) {
      if (stopEarly && n == 1000) qppFinishReading(ahead);
      float values[3];
      if (n % 2 == 0 && qppReadBracedGroups(ahead, 3, 1, values) == 1) {  // the groups' way too
        ASSERT_EQ(qppReadBracedNumbers(memory, 3, values), 1);
        continue;
      }
      const int t = qppNextToken(ahead);
      ASSERT_EQ(t, qppNextToken(memory)) << n;
      ASSERT_EQ(ahead->lineNumber, memory->lineNumber) << n;
      if (t == kQppNumber) {
        ASSERT_EQ(ahead->lastNumber, memory->lastNumber) << n;
      }
      if (t == kQppEof) break;
    }
    qppFinishReading(ahead);
    qppCloseFile(ahead);
    qppCloseFile(memory);
    EXPECT_EQ(qflClose(stream), 0);
  }
}

// Every number of the input in order, bit for bit: runs of groups and whole
// lists where the readers take them, runs of indexes, tokens elsewhere.
std::vector<std::uint32_t> numbersOf(qppParser* p, bool lists) {
  std::vector<std::uint32_t> bits;
  float values[64 * 3];
  const auto keep = [&](const float* v, int n) {
    for (int i = 0; i < n; ++i) {
      std::uint32_t b;
      std::memcpy(&b, &v[i], sizeof b);
      bits.push_back(b);
    }
  };
  for (int n = 0;; ++n) {
    const int taken = lists && n % 3 == 0 ? qppReadBracedList(p, 3, 64, values) : qppReadBracedGroups(p, 3, 64, values);
    if (taken > 0) {
      keep(values, 3 * taken);
      continue;
    }
    std::vector<std::int32_t> indexes;
    if (qppReadIndexRun(p, 1 << 30, &indexes) > 0) {
      // note: as floats, which a number the window's end splits from its
      // run gives as a token (exact below 2^24).
      for (const std::int32_t i : indexes) {
        const float f = static_cast<float>(i);
        keep(&f, 1);
      }
      continue;
    }
    const int t = qppNextToken(p);
    if (t == kQppEof) break;
    if (t == kQppNumber) keep(&p->lastNumber, 1);
  }
  return bits;
}

// The numerals a read-ahead's helpers convert give what the parser's own
// conversion gives: vertex lines of shortest reals, of short decimals and of
// numerals the quick conversion refuses or takes only in part (exponents,
// long digit runs, signs, leading zeros, subnormals, "inf"-like words),
// in groups of every layout, lists among them, across the chunks' ends,
// around a stretch of plain integers, with the read-ahead stopped part way.
TEST(Tokenizer, ReadAheadNumeralsAreTheParsersOwn) {
  const char* const kOdd[] = {"0", "-0", "00012.50", "-.5", ".25", "5.", "1e-5", "1.5E+03", "123456789012345678",
                              "0.000000000000000001", "1e-40", "-1.4e-45", "3.4028235e38", "16777217",
                              "0.1234567890123", "99999999.5", "-0.000123456789", "inf", "nan", "1e", "-", ".",
                              // digit runs of seven and eight, side by side and apart
                              "1234567", "-9999999.9999999", "0000000.0000001", "12345678", "1.12345678",
                              "12345678.1234567", "1234567.12345678", "-.1234567", "7654321.", "1.5.5"};
  std::mt19937 random(11);
  std::string in = "(VERSION=2:08)\n";
  for (int line = 0; in.size() < (std::size_t{7} << 20) + 12345; ++line) {
    // note: a stretch of index lines (whose numerals the group walks never
    // read) has the read-ahead leave most chunks unindexed, and the vertex
    // lines after it bring the indexes back.
    if (in.size() > (std::size_t{2} << 20) && in.size() < (std::size_t{4} << 20)) {
      in += "  " + std::to_string(random() % 100000) + " " + std::to_string(random() % 100000) + "\n";
      continue;
    }
    if (line % 500 == 0) in += "  {\n";  // a list of groups, closed below
    std::string v[3];
    for (std::string& text : v) {
      const unsigned pick = random() % 8;
      if (pick < 4) {
        std::uint32_t b = static_cast<std::uint32_t>(random());
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (f != f || f - f != 0) f = 1.5f;
        char buffer[32];
        text.assign(buffer, static_cast<std::size_t>(std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f))));
      } else if (pick < 7) {
        text = std::to_string(static_cast<int>(random() % 20001) - 10000);
        if (pick != 4) text += "." + std::to_string(random() % 1000);
      } else {
        text = kOdd[random() % (sizeof kOdd / sizeof kOdd[0])];
      }
    }
    switch (line % 4) {
      case 0: in += "      {" + v[0] + ", " + v[1] + ", " + v[2] + "}\n"; break;
      case 1: in += "{" + v[0] + " " + v[1] + "\t" + v[2] + " }  "; break;
      case 2: in += "\r\n  { " + v[0] + ",\n" + v[1] + "," + v[2] + "}"; break;
      default: in += "  {" + v[0] + ", " + v[1] + "} {" + v[2] + "}\n"; break;
    }
    if (line % 500 == 7) in += "  }\n";
  }
  kqttest::ScratchDir dir;
  dir.write("big", in);
  qppParser* memory = qppOpenMemory("m", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  const std::vector<std::uint32_t> want = numbersOf(memory, true);
  const std::int32_t lines = memory->lineNumber;
  qppCloseFile(memory);
  for (const bool stopEarly : {false, true}) {
    qflFile* stream = qflOpen(dir.at("big").c_str(), "rb", 0);
    ASSERT_NE(stream, nullptr);
    qppParser* ahead = qppOpenFile("big", stream, 3, kWhite, kStart, kEnd, 0, kKeys);
    qppReadAhead(ahead);
    ASSERT_NE(ahead->readAhead, nullptr);
    if (stopEarly) {
      for (int i = 0; i < 30000; ++i) (void)qppNextToken(ahead);
      qppFinishReading(ahead);
    }
    std::vector<std::uint32_t> got;
    if (stopEarly) {
      // note: the tokens before the stop are compared with the memory's own.
      qppParser* again = qppOpenMemory("m", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
      for (int i = 0; i < 30000; ++i) (void)qppNextToken(again);
      const std::vector<std::uint32_t> rest = numbersOf(again, true);
      got = numbersOf(ahead, true);
      EXPECT_TRUE(got == rest);
      EXPECT_EQ(ahead->lineNumber, again->lineNumber);
      qppCloseFile(again);
    } else {
      got = numbersOf(ahead, true);
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
      EXPECT_EQ(ahead->lineNumber, lines);
    }
    qppFinishReading(ahead);
    qppCloseFile(ahead);
    EXPECT_EQ(qflClose(stream), 0);
  }
}

// An index made for a reader that has gone past it (the helper then goes
// on a little way ahead of the reader, from a line's start) leaves entries
// out and holds no others: the numbers read are the parser's own, with
// groups open across line feeds, carriage returns, numerals at a line's
// start and lists among the lines, wherever the reader stands.
TEST(Tokenizer, AnIndexGoingOnAheadOfItsReaderGivesTheParsersOwnNumbers) {
  std::mt19937 random(3);
  std::string in = "(VERSION=2:08)\n";
  for (int line = 0; in.size() < (std::size_t{300} << 10); ++line) {
    const std::string a = std::to_string(static_cast<int>(random() % 2001) - 1000) + "." + std::to_string(random() % 100);
    const std::string b = std::to_string(random() % 50) + "e-" + std::to_string(random() % 4);
    const std::string c = random() % 5 == 0 ? "-.5" : std::to_string(random() % 7);
    switch (line % 6) {
      case 0: in += "      {" + a + ", " + b + ", " + c + "}\n"; break;
      case 1: in += "{" + a + "\n" + b + "\n" + c + "}\n"; break;         // a group open across line feeds
      case 2: in += "  { " + a + ",\r\n" + b + ", " + c + " }\r\n"; break;
      case 3: in += a + " " + b + "\n{" + c + " 1 2} {3 4 5}"; break;     // numerals at a line's start
      case 4: in += "  {\n {" + a + " " + b + " " + c + "}\n  }\n"; break;  // a list
      default: in += "POLYGON { {" + a + "," + b + "," + c + "}}\n"; break;
    }
  }
  qppParser* memory = qppOpenMemory("m", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  const std::vector<std::uint32_t> want = numbersOf(memory, true);
  const std::int32_t lines = memory->lineNumber;
  qppCloseFile(memory);
  std::ptrdiff_t wholeEntries = 0;
  for (const std::size_t readerAt : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{40000},
                                     std::size_t{100001}, std::size_t{250000}, in.size() - 10, in.size() + 100}) {
    qppParser* p = qppOpenMemory("m", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    qppIndexWindowPast(p, readerAt);
    const std::ptrdiff_t entries = p->aheadEnd - p->aheadBegin;
    if (readerAt == 0) wholeEntries = entries;
    // note: past the first few KiB the index skips to a little past the reader.
    if (readerAt >= 40000) {
      EXPECT_LT(entries, wholeEntries) << readerAt;
    }
    EXPECT_TRUE(numbersOf(p, true) == want) << readerAt;
    EXPECT_EQ(p->lineNumber, lines) << readerAt;
    qppCloseFile(p);
  }
  EXPECT_GT(wholeEntries, 0);
}

// Where a byte that starts a numeral is white space, the tokens step over
// it; the braced readers then leave every group to the tokens.
TEST(Tokenizer, NumeralBytesAsWhiteSpaceLeaveGroupsToTheTokens) {
  for (const char* white : {" .\n", " -\n", " 5\n"}) {
    const std::string in = "{.5 -1 25}";
    qppParser* p = qppOpenMemory("t", in.data(), in.size(), 3, white, kStart, kEnd, 0, kKeys);
    float v[3];
    std::int32_t indexes[3];
    EXPECT_EQ(qppReadBracedNumbers(p, 3, v), 0) << white;
    EXPECT_EQ(qppReadBracedIndexes(p, 3, indexes, 1000), 0) << white;
    EXPECT_EQ(qppNextToken(p), '{') << white;
    qppCloseFile(p);
  }
}

// A run of indexes (a strip list's line) is taken as far as its plain
// indexes go, as the tokens give them, and the rest reads on as before.
TEST(Tokenizer, IndexRunsReadAsTheirTokens) {
  struct Case {
    std::string input;
    std::size_t taken;
  };
  const Case cases[] = {
      {"  0, 1, 2,\r\n 3 }", 4},
      {"0 1 2", 2},            // the last runs to the end of the input: the general way's
      {"5 6 1000 7", 2},       // beyond the limit (1000)
      {"5 6 -7 8", 2},
      {"5 6.5 7", 1},
      {"5 6e1 7", 1},
      {"12-3", 1},             // the '-' starts the next number
      {"x 1 2", 0},
      {"// 1 2\n 3", 0},
      {"0012345678901 1", 0},  // more than ten digits
  };
  for (const Case& c : cases) {
    qppParser* plain = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<float> want;
    for (std::size_t i = 0; i < c.taken; ++i) {
      ASSERT_EQ(qppNextToken(plain), kQppNumber) << c.input;
      want.push_back(plain->lastNumber);
    }
    const double wantExact = qppNumberExact(plain);
    const int wantLine = plain->lineNumber;
    const std::string wantRest = restOf(plain);
    qppCloseFile(plain);

    qppParser* p = qppOpenMemory("t", c.input.data(), c.input.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
    std::vector<std::int32_t> got{-1};  // appended after what the caller holds
    ASSERT_EQ(qppReadIndexRun(p, 1000, &got), c.taken) << c.input;
    ASSERT_EQ(got.size(), c.taken + 1) << c.input;
    for (std::size_t i = 0; i < c.taken; ++i) EXPECT_EQ(static_cast<float>(got[i + 1]), want[i]) << c.input;
    if (c.taken > 0) {
      EXPECT_EQ(p->lastNumber, want.back()) << c.input;
      EXPECT_EQ(qppNumberExact(p), wantExact) << c.input;
    }
    EXPECT_EQ(p->lineNumber, wantLine) << c.input;
    EXPECT_EQ(restOf(p), wantRest) << c.input;
    qppCloseFile(p);
  }
}

// Random reals of every shape in groups of three, read in windows of a
// stream: the braced reader, where it takes a group, gives the floats of the
// token-by-token reading, and the two readings stay in step to the end.
TEST(Tokenizer, BracedNumbersMatchTheTokensOnRandomReals) {
  std::mt19937_64 random(11);
  std::string in;
  for (int i = 0; i < 40000; ++i) {
    in += i % 7 == 0 ? "\r\n      {" : "\n  {";
    for (int k = 0; k < 3; ++k) {
      std::string n;
      if (random() % 3 == 0) n.push_back('-');
      const int whole = static_cast<int>(random() % 10);
      for (int d = 0; d < whole; ++d) n.push_back(static_cast<char>('0' + random() % 10));
      if (whole == 0 || random() % 2 == 0) {
        n.push_back('.');
        for (int d = static_cast<int>(random() % 10); d >= 0; --d) n.push_back(static_cast<char>('0' + random() % 10));
      }
      if (random() % 4 == 0) n += "e" + std::to_string(static_cast<int>(random() % 50) - 25);
      if (random() % 50 == 0) n = std::to_string(random() % 100000000000ull);
      in += n + (k < 2 ? ", " : "");
    }
    in += "}";
  }
  qflFile* stream = qflOpenMemory(in.data(), in.size(), "s");
  qppParser* braced = qppOpenFile("s", stream, 3, kWhite, kStart, kEnd, 0, kKeys);
  qppParser* tokens = qppOpenMemory("t", in.data(), in.size(), 3, kWhite, kStart, kEnd, 0, kKeys);
  int taken = 0;
  for (int group = 0; group < 40000; ++group) {
    float want[3];
    ASSERT_EQ(qppNextToken(tokens), '{');
    for (float& w : want) {
      if (qppNextToken(tokens) != kQppNumber) w = -1.0f;  // beyond the range: an error token
      else w = tokens->lastNumber;
    }
    ASSERT_EQ(qppNextToken(tokens), '}');
    float got[3];
    if (qppReadBracedNumbers(braced, 3, got) == 1) {
      ++taken;
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << group;
      ASSERT_EQ(qppNumberExact(braced), qppNumberExact(tokens)) << group;
    } else {
      ASSERT_EQ(qppNextToken(braced), '{');
      for (int k = 0; k < 3; ++k) (void)qppNextToken(braced);
      ASSERT_EQ(qppNextToken(braced), '}');
    }
    ASSERT_EQ(braced->lineNumber, tokens->lineNumber) << group;
  }
  EXPECT_GT(taken, 30000);  // the plain groups are taken whole
  EXPECT_EQ(qppNextToken(braced), kQppEof);
  qppCloseFile(braced);
  qppCloseFile(tokens);
  (void)qflClose(stream);
}

TEST(Tokenizer, MissingArguments) {
  EXPECT_EQ(qppOpenMemory(nullptr, "", 0, 3, nullptr, nullptr, nullptr, 0, kKeys), nullptr);
  EXPECT_EQ(qppOpenMemory("t", "", 0, 3, nullptr, nullptr, nullptr, 0, nullptr), nullptr);
  int saved = qpgLogState.errorLevel;
  qpgLogState.errorLevel = -1;
  EXPECT_EQ(qppNextToken(nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrNullPointer);
  qpgLogState.errorLevel = saved;
  EXPECT_EQ(qppTokenString(nullptr, 1), nullptr);
}

}  // namespace
