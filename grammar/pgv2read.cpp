// Grammar-driven version-2 text reader: one function per rule of the
// grammar, each creating and filling its record, with the bogus-block rules
// and the strict failure on the first token no rule accepts.
#include "grammar/pgv2read.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/pgv2scan.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Integer and float tokens both count as numbers, so a coordinate may be written "1" or "1.0". The
// few places that want one kind test the token kind themselves.
bool isNumber(int k) { return k == kQgrInt || k == kQgrFloat; }
bool isValue(int k) { return k == kQgrName || k == kQgrQuoted || isNumber(k); }

// The copy goes through a C string, so a name ends at its first zero byte. The result is handed to
// a setter or stored in a slot that is released with qpfFreeName before it is overwritten.
char* dup(const std::string& text) { return qpfDupName(text.c_str()); }

// Unlike dup, this keeps the byte count, so zero bytes inside a quoted string survive. An empty
// string gives a string record with no data set. The allocated bytes are handed to the record and
// not freed here.
qpfString* block(const std::string& bytes) {
  qpfString* s = qpfCreateString();
  if (!bytes.empty()) {
    auto* data = static_cast<std::uint8_t*>(qpgMalloc(bytes.size(), "qpfV2ParseFileBody"));
    std::memcpy(data, bytes.data(), bytes.size());
    (void)qpfSetString(s, static_cast<std::int32_t>(bytes.size()), data);
  }
  return s;
}

// Notices of the skipping rules: deepest error levels only.
void skipNotice(const char* format, ...) KQT_PRINTF(1, 2);
void skipNotice(const char* format, ...) {
  // The last error is reset even when the level test below suppresses the text, because a skipped
  // block or command is no error of the read.
  qpgSetLastError(0);
  if (qpgLogState.errorLevel <= 32773) return;
  va_list args;
  va_start(args, format);
  std::string text(256, '\0');
  // The first vsnprintf uses up args, so a second copy is kept for the retry. Both lists need
  // their own va_end.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  if (n >= static_cast<int>(text.size())) {
    // vsnprintf returns the length without the terminator, so a text of 300 characters needs a
    // buffer of 301. The extra byte is cut off again by the resize after the retry.
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
  }
  va_end(again);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  // The finished text is passed as an argument and not as the format, since names from the input
  // may hold percent signs.
  qpgError("%s", text.c_str());
}

class Parser {
 public:
  // The scanner is given a view of the text, so the caller must keep the text alive until parse
  // has returned. The file name is copied once for the messages.
  Parser(qpfFile* file, std::string_view text) : file_(file), scan_(text), name_(qpfGetFileName(file)) {}

  // The file rule; false when the input is not accepted.
  bool parse() {
    // The rules below work on one token already read, so the first token has to be fetched before
    // the loop. Each rule is entered with its keyword current and leaves the token after its
    // closing brace current.
    advance();
    for (;;) {
      // The flag is tested before the token, so that an over-long word met by the last advance
      // ends the read instead of being tried as a block. Input with no tokens reaches the end case
      // and is accepted.
      if (failed_) return false;
      switch (kind()) {
        case kQgrEof: return true;
        case kgrHeader: if (!header()) return false; break;
        case kgrBoundary: {
          // The pointer is needed by the signature alone: at depth 1 boundary attaches the bound
          // to the file itself.
          qpfBound* b = nullptr;
          if (!boundary(1, &b)) return false;
          break;
        }
        case kgrObject: if (!object()) return false; break;
        case kgrTexture: if (!texture()) return false; break;
        case kgrRamp: if (!ramp()) return false; break;
        case kgrMaterial: if (!material()) return false; break;
        default: if (!bogusBlock()) return false; break;
      }
    }
  }

  // Counted errors let the read go on, so parse can give true while this is above zero. The caller
  // has to test both.
  int errors() const { return errors_; }

 private:
  int kind() const { return tok_.kind; }
  // A failure here is not returned. The over-long token has a kind of its own that the next expect
  // or value test refuses, which is how helpers that return true after advancing still end in a
  // failed read.
  void advance() {
    scan_.next(&tok_);
    if (tok_.kind == kQgrTooLong) failed_ = true;  // reported by the scanner
  }

  // Returns false in all cases, so callers can write "return syntaxError()", and forms such as
  // "syntaxError() ? 1 : -1" give -1. The message is printed for the first failure alone: once
  // failed_ is set, the errors met while unwinding stay silent.
  bool syntaxError() {
    if (!failed_) {
      std::fprintf(stderr, "%s at line %d of file %s\nThe text that follows is: %s\n", "Syntax error", tok_.line,
                   name_.c_str(), tok_.text.c_str());
      std::fflush(stderr);
    }
    failed_ = true;
    qpgSetLastError(kErrFormat);
    return false;
  }
  void countError(const char* format, ...) KQT_PRINTF(2, 3);

  // The result takes in the token after the expected one: if that word is too long, the match
  // succeeds but the answer is false. Chains of expect with && therefore stop at the first bad
  // token.
  bool expect(int k) {
    if (kind() != k) return syntaxError();
    advance();
    return !failed_;
  }
  bool number(float* v) {
    if (!isNumber(kind())) return syntaxError();
    *v = static_cast<float>(tok_.value);
    advance();
    return true;
  }
  bool numbers(float* v, int count) {
    for (int i = 0; i < count; ++i)
      if (!number(&v[i])) return false;
    return true;
  }
  bool integer(std::int32_t* v) {
    // The range is tested on the token's value before the cast, because converting an out-of-range
    // floating value to a 32-bit integer is undefined. 2147483647 passes and 2147483648 is a
    // syntax error, as is a float token such as 3.0.
    if (kind() != kQgrInt || tok_.value < -2147483648.0 || tok_.value > 2147483647.0) return syntaxError();
    *v = static_cast<std::int32_t>(tok_.value);
    advance();
    return true;
  }
  bool nameOrString(std::string* out) {
    if (kind() != kQgrName && kind() != kQgrQuoted) return syntaxError();
    *out = tok_.text;
    advance();
    return true;
  }
  bool quoted(std::string* out) {
    if (kind() != kQgrQuoted) return syntaxError();
    *out = tok_.text;
    advance();
    return true;
  }
  // "=" and one of `words` (token kinds); *index receives its place.
  template <std::size_t N>
  bool equalsWord(const int (&words)[N], int* index) {
    // The index is the word's place in the table, and most callers store it directly as the
    // setting. Reordering a table therefore changes what is stored: with {kgrOff, kgrOn}, "= ON"
    // gives 1.
    if (!expect('=')) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (kind() == words[i]) {
        *index = static_cast<int>(i);
        advance();
        return true;
      }
    }
    return syntaxError();
  }

  // "(" items separated by ";" (empty ones too) ")", when the list is there.
  template <class Item>
  bool specifiers(Item item) {
    // No list at all is valid and leaves the token for the caller's "{" test. Empty items are
    // passed over, so "(; A = 1 ;)" calls item once. An item must stop on the token after its
    // value, which has to be ";" or ")".
    if (kind() != '(') return true;
    advance();
    for (;;) {
      if (kind() == ')') {
        advance();
        return !failed_;
      }
      if (kind() == ';') {
        advance();
        continue;
      }
      // End of input inside the list ends here too, as the item functions refuse a kind they do
      // not know.
      if (!item()) return false;
      if (kind() != ';' && kind() != ')') return syntaxError();
    }
  }

  // A raw skip from just after an opening brace; the next token follows.
  bool skipBlock(int depth) {
    // The scanner skips raw text from behind the current token, so depth has to count the braces
    // already taken as tokens. When the closing brace is missing, one more token is read so that
    // the message shows where the input stood.
    if (!scan_.skipBraces(depth)) {
      advance();
      return syntaxError();
    }
    advance();
    return !failed_;
  }

  // A bogus block at the top level: a name or keyword, an optional
  // parenthesised list and a braced body, skipped.
  bool bogusBlock() {
    const int k = kind();
    if (k != kQgrName && !qgrIsKeyword(k)) return syntaxError();
    // Word and line are copied before advancing, since the next token overwrites both and the
    // notice is written only after the "{" has been found.
    const std::string word = tok_.text;
    const std::int32_t line = tok_.line;
    advance();
    if (kind() == '(') {
      if (!scan_.skipToParen()) {
        advance();
        return syntaxError();
      }
      advance();
    }
    // The braces are what makes an unknown word a block to skip. A stray word without them fails
    // the whole read.
    if (kind() != '{') return syntaxError();
    if (k == kQgrName)
      skipNotice("Found bogus block %s on Line %d of file %s, skipping.\n", word.c_str(), line, name_.c_str());
    else
      skipNotice("Found bogus block with token %s as name on Line %d of file %s, skipping.\n", word.c_str(), line,
                 name_.c_str());
    return skipBlock(1);
  }

  // A bogus command where a command is expected (the caller has taken the
  // valid ones). 1 taken, 0 none starts here, -1 failed.
  int bogusCommand() {
    // Callers try their own keywords first, because any name or keyword arriving here is consumed
    // as unknown. One command covers a parenthesised list, a word with a braced block, or a word
    // with one value, with an optional "=" in between.
    const int k = kind();
    const std::int32_t line = tok_.line;
    if (k == '(') {
      skipNotice("Ignoring bogus specifier list on Line %d of file %s.\n", line, name_.c_str());
      if (!scan_.skipToParen()) {
        advance();
        // syntaxError gives false, so this returns -1.
        return syntaxError() ? 1 : -1;
      }
      advance();
      return failed_ ? -1 : 1;
    }
    if (k != kQgrName && !qgrIsKeyword(k)) return 0;
    const std::string word = tok_.text;
    advance();
    if (kind() == '=') advance();
    if (kind() == '{') {
      if (k == kQgrName)
        skipNotice("Found unexpected command keyword %s on Line %d of file %s, skipping block.\n", word.c_str(), line,
                   name_.c_str());
      else
        skipNotice("Found bogus command with token %s on Line %d of file %s, skipping.\n", word.c_str(), line,
                   name_.c_str());
      // The "{" is already the current token, hence one open level for the raw skip.
      return skipBlock(1) ? 1 : -1;
    }
    if (k == kQgrName) {
      // An unknown name may stand alone or take a single value: "foo = 3" and "foo" are both
      // skipped whole. In "foo bar" the second word is taken as the value of the first.
      if (isValue(kind())) advance();
      skipNotice("Found bogus command and keyword %s on Line %d of file %s, skipping.\n", word.c_str(), line,
                 name_.c_str());
      return failed_ ? -1 : 1;
    }
    // A misplaced keyword, unlike an unknown name, must be followed by a value or a block.
    // Otherwise the read fails.
    if (!isValue(kind())) return syntaxError() ? 1 : -1;
    advance();
    skipNotice("Found bogus command with token %s on Line %d of file %s, skipping.\n", word.c_str(), line,
               name_.c_str());
    return failed_ ? -1 : 1;
  }

  // The end of a command list: "}" taken; a bogus command skipped; anything
  // else fails. 1 at the end, 0 to go on, -1 failed.
  int commandEnd() {
    // The command loops call this last, after their own keywords have been tried. Called earlier,
    // it would skip valid commands as bogus ones.
    if (kind() == '}') {
      advance();
      return failed_ ? -1 : 1;
    }
    int r = bogusCommand();
    // A result of 0 means that nothing skippable starts here, such as a number or the end of
    // input. syntaxError is false, so this gives -1 and the loops cannot spin on a token nobody
    // takes.
    if (r == 0) return syntaxError() ? 0 : -1;
    return r < 0 ? -1 : 0;
  }

  // ---- header ----------------------------------------------------------

  bool header() {
    // Set on seeing the keyword, before the contents are known to be good, so it stays set when
    // the header fails later.
    file_->headerRead = 1;
    advance();
    bool ok = specifiers([&]() {
      std::int32_t a = 0, b = 0, c = 0;
      int w = 0;
      switch (kind()) {
        case kgrVersion:
          advance();
          // Version, date and time use ":" between integers, so "= 2:5" stores 2 and 5. The setter
          // is called after all parts are read, and a broken item changes nothing in the file.
          if (!(expect('=') && integer(&a) && expect(':') && integer(&b))) return false;
          qpfSetFileVersion(file_, a, b);
          return true;
        case kgrDate:
          advance();
          if (!(expect('=') && integer(&a) && expect(':') && integer(&b) && expect(':') && integer(&c))) return false;
          qpfSetFileDate(file_, a, b, c);
          return true;
        case kgrTime:
          advance();
          if (!(expect('=') && integer(&a) && expect(':') && integer(&b))) return false;
          qpfSetFileTime(file_, a, b);
          return true;
        case kgrUnit: {
          advance();
          // The order gives the stored value: 0 for kgrInch and 1 for kgrMetre. The precision and
          // file type tables below work the same way.
          static constexpr int kUnits[] = {kgrInch, kgrMetre};
          if (!equalsWord(kUnits, &w)) return false;
          qpfSetFileUnits(file_, w);
          return true;
        }
        case kgrScale: {
          float s = 0;
          advance();
          if (!(expect('=') && number(&s))) return false;
          qpfSetFileScale(file_, s);
          return true;
        }
        case kgrPrecision: {
          advance();
          static constexpr int kPrecision[] = {kgrSingle, kgrDouble};
          if (!equalsWord(kPrecision, &w)) return false;
          qpfSetFilePrecision(file_, w);
          return true;
        }
        case kgrFiletype: {
          advance();
          // kgrMaterial is also the keyword that starts a material block. Here it is one of the
          // two type words, and the value stored from this table decides the content check in
          // qpfV2ParseText.
          static constexpr int kTypes[] = {kgrGeometry, kgrMaterial};
          if (!equalsWord(kTypes, &w)) return false;
          qpfSetFileFormat(file_, w);
          return true;
        }
        case kgrSpecial: {
          std::string data;
          advance();
          if (!(expect('=') && quoted(&data))) return false;
          qpfSetFileSpecial(file_, block(data));
          return true;
        }
        default: return syntaxError();
      }
    });
    if (!ok || !expect('{')) return false;
    for (;;) {
      if (kind() == kgrComment) {
        std::string text;
        advance();
        // The comment is one quoted string in braces. It is stored after the closing brace has
        // been seen, and a header may hold several, each handed to the setter in turn.
        if (!(expect('{') && quoted(&text) && expect('}'))) return false;
        qpfSetFileComment(file_, block(text));
        continue;
      }
      int r = commandEnd();
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  // ---- bounds ----------------------------------------------------------

  bool specialItem(qpfString** slot) {
    std::string data;
    advance();
    if (!(expect('=') && quoted(&data))) return false;
    qpfFreeString(*slot);
    *slot = block(data);
    return true;
  }

  // A bound and its children; a top bound (depth 1) goes to the file, a
  // child to its parent (by the caller).
  bool boundary(int depth, qpfBound** out) {
    // The limit bounds the recursion through boundaryBody, so deeply nested input fails as a
    // syntax error instead of using up the stack. In that case *out is not written, and the
    // caller's pointer stays null.
    if (depth > kQgrMaxBoundDepth) return syntaxError();
    qpfBound* b = qpfCreateBound();
    // The result is kept until the bound has been attached. A bound whose body failed is still
    // handed to its owner and not lost on the early exit.
    bool ok = boundaryBody(depth, b);
    if (depth == 1) {
      // note: a second top bound joins the first as its child, so that no
      // bound is dropped.
      if (qpfGetFileBound(file_) == nullptr)
        qpfAddBound(file_, b);
      else
        qpfAddBoundChild(qpfGetFileBound(file_), b);
    }
    *out = b;
    return ok;
  }

  // Reads the optional list, then the braced commands. The continue statements go back to the loop
  // for the next command, while the break in the default case leads to commandEnd.
  bool boundaryBody(int depth, qpfBound* b) {
    advance();
    bool ok = specifiers([&]() {
      switch (kind()) {
        case kgrLod:
        case kgrObject: {
          // The slot is chosen while the keyword is still the current token, before the advance
          // below replaces it.
          char** slot = kind() == kgrLod ? &b->lodName : &b->objectName;
          std::string text;
          advance();
          if (!(expect('=') && nameOrString(&text))) return false;
          qpfFreeName(*slot);
          *slot = dup(text);
          return true;
        }
        case kgrAuto: {
          advance();
          static constexpr int kOnOff[] = {kgrOff, kgrOn};
          int w = 0;
          if (!equalsWord(kOnOff, &w)) return false;
          qpfSetBoundAuto(b, w);
          return true;
        }
        case kgrSpecial: return specialItem(&b->special);
        default: return syntaxError();
      }
    });
    if (!ok || !expect('{')) return false;
    for (;;) {
      switch (kind()) {
        case kgrBbox: {
          float v[9];
          advance();
          if (!(expect('{') && numbers(v, 9) && expect('}'))) return false;
          // The nine numbers are passed as three triples in the order they were read.
          qpfSetBoundBox(b, 1, v, v + 3, v + 6);
          continue;
        }
        case kgrSphere: {
          float v[4];
          advance();
          if (!(expect('{') && numbers(v, 4) && expect('}'))) return false;
          // The first three numbers go as a triple and the fourth is passed ahead of them: "{ 1 2
          // 3 5 }" calls the setter with 5 and (1, 2, 3).
          qpfSetBoundSphere(b, 1, v[3], v);
          continue;
        }
        case kgrPmesh: {
          advance();
          // The keyword without a body adds nothing. The token after it is then handled as the
          // next command.
          if (kind() != '{') continue;
          qpfGeometry* g = qpfCreatePmesh();
          // Format 0 means points alone, so each vertex of a bound's mesh must have exactly three
          // numbers.
          bool read = pmeshBody(g, 0);
          // A second mesh replaces the first. The old one is freed and the pointer cleared before
          // the setter runs, and the new mesh is attached even when its body failed, so that the
          // bound owns it.
          if (b->pmesh != nullptr) qpfFreeGeometry(b->pmesh);
          b->pmesh = nullptr;
          qpfSetBoundPmesh(b, g);
          if (!read) return false;
          continue;
        }
        case kgrBoundary: {
          qpfBound* child = nullptr;
          bool read = boundary(depth + 1, &child);
          // A child made before the failure is attached first and the result tested after. The
          // pointer is null only when the depth limit refused to create a bound.
          if (child != nullptr) qpfAddBoundChild(b, child);
          if (!read) return false;
          continue;
        }
        default: break;
      }
      int r = commandEnd();
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  // ---- textures, ramps, materials --------------------------------------

  // NAME, SCOPE and SPECIAL of a texture, ramp or material.
  bool recordSpecifiers(char** name, qpfString** special) {
    return specifiers([&]() {
      switch (kind()) {
        case kgrName: {
          std::string text;
          advance();
          if (!(expect('=') && nameOrString(&text))) return false;
          qpfFreeName(*name);
          *name = dup(text);
          return true;
        }
        case kgrScope: {
          static constexpr int kScopes[] = {kgrGlobal, kgrLocal};
          int w = 0;
          advance();
          // The scope word is checked against the table but its index is dropped, so neither word
          // changes the record.
          return equalsWord(kScopes, &w);
        }
        case kgrSpecial: return specialItem(special);
        default: return syntaxError();
      }
    });
  }

  // "{" one of `words` "}"; a bogus command in the value's place gives 0.
  template <std::size_t N>
  bool bracedWord(const int (&words)[N], const int (&values)[N], int* value) {
    // The words and values tables run in parallel and share N, so their lengths must agree.
    // Matching is on the token kind, and the stored number comes from the second table, not from
    // the place in the first.
    if (!expect('{')) return false;
    bool found = false;
    for (std::size_t i = 0; i < N && !found; ++i) {
      if (kind() == words[i]) {
        *value = values[i];
        found = true;
        advance();
      }
    }
    if (!found) {
      int r = bogusCommand();
      // With nothing to skip, 0 is turned into a syntax error here. -1 has already been reported
      // and is passed on.
      if (r <= 0) return r == 0 ? syntaxError() : false;
      *value = 0;
    }
    return expect('}');
  }

  bool texture() {
    qpfTexture* tx = qpfCreateTexture();
    advance();
    bool ok = recordSpecifiers(&tx->name, &tx->special) && expect('{') && textureCommands(tx);
    // The texture is added even after a failed read, with what it holds so far. If the call gives
    // back a pointer other than tx, the file did not keep this record and it is freed here.
    if (qpfAddTexture(file_, tx) != tx) qpfFreeTexture(tx);
    return ok;
  }

  bool textureCommands(qpfTexture* tx) {
    static constexpr int kMinify[] = {kgrDefault, kgrPointSampled, kgrBilinear, kgrTrilinear, kgrMipMapPointSampled,
                                      kgrMipMapLinear, kgrMipMapBilinear, kgrMipMapTrilinear, kgrMipMapQuadlinear};
    // The values do not follow the order of the words: kgrMipMapPointSampled in fifth place gives
    // 8, and kgrMipMapLinear after it gives 4. A new word must go into both tables at the same
    // place.
    static constexpr int kMinifyValues[] = {0, 1, 2, 3, 8, 4, 5, 6, 7};
    static constexpr int kMagnify[] = {kgrDefault, kgrPointSampled, kgrBilinear, kgrTrilinear, kgrBicubic, kgrSharpen};
    static constexpr int kMagnifyValues[] = {0, 1, 2, 3, 4, 5};
    static constexpr int kAlpha[] = {kgrBlend, kgrCut, kgrBlendCut};
    static constexpr int kAlphaValues[] = {0, 1, 2};
    static constexpr int kWrap[] = {kgrRepeat, kgrClamp, kgrSelect};
    static constexpr int kWrapValues[] = {0, 1, 2};
    for (;;) {
      int v = 0;
      // The kind is saved because advance replaces the token, and the wrap cases still need to
      // know which keyword began the command.
      const int k = kind();
      switch (k) {
        case kgrMap: {
          std::string map;
          advance();
          if (!(expect('{') && quoted(&map) && expect('}'))) return false;
          qpfSetTextureMap(tx, dup(map));
          continue;
        }
        case kgrMinify:
          advance();
          if (!bracedWord(kMinify, kMinifyValues, &v)) return false;
          tx->minify = v;
          continue;
        case kgrMagnify:
          advance();
          if (!bracedWord(kMagnify, kMagnifyValues, &v)) return false;
          tx->magnify = v;
          continue;
        case kgrAlpha:
          advance();
          if (!bracedWord(kAlpha, kAlphaValues, &v)) return false;
          tx->alpha = v;
          continue;
        case kgrWrap:
        case kgrWrapU:
        case kgrWrapV:
          advance();
          if (!bracedWord(kWrap, kWrapValues, &v)) return false;
          // The plain kgrWrap passes both tests and sets both directions. kgrWrapU leaves wrapV
          // alone and kgrWrapV leaves wrapU alone, so a later single command can override half of
          // an earlier common one.
          if (k != kgrWrapV) tx->wrapU = v;
          if (k != kgrWrapU) tx->wrapV = v;
          continue;
        case kgrDetail: {
          advance();
          if (!expect('{')) return false;
          if (kind() == kgrNone) {
            advance();
            qpfSetTextureDetail(tx, 0, nullptr);
          } else if (kind() == kgrAdd || kind() == kgrModulate) {
            // The number is taken from the word before advancing: 1 for kgrAdd and 2 for
            // kgrModulate. Both need a quoted map name after the word, while kgrNone clears the
            // detail and takes no name.
            const int detail = kind() == kgrAdd ? 1 : 2;
            std::string name;
            advance();
            if (!quoted(&name)) return false;
            qpfSetTextureDetail(tx, detail, dup(name));
          } else {
            return syntaxError();
          }
          if (!expect('}')) return false;
          continue;
        }
        case kgrBitslice: {
          std::int32_t slice = 0;
          advance();
          if (!(expect('{') && integer(&slice) && expect('}'))) return false;
          // The low eight bits are kept, so 256 is stored as 0 and -1 as 255.
          tx->bitslice = static_cast<std::uint8_t>(slice & 0xff);
          continue;
        }
        default: break;
      }
      int r = commandEnd();
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  bool ramp() {
    qpfRamp* r = qpfCreateRamp();
    advance();
    bool ok = recordSpecifiers(&r->name, &r->special) && expect('{');
    // Each pass handles one data command or lets commandEnd decide: below zero the read failed,
    // above zero the "}" was taken, and zero means a bogus command was skipped and the loop goes
    // on.
    while (ok) {
      if (kind() == kgrData) {
        float v[6];
        advance();
        ok = expect('{') && numbers(v, 6) && expect('}');
        if (!ok) break;
        // The input has three numbers for each colour. The fourth component is carried over from
        // the record, since the setter takes four and would otherwise be given an undefined one.
        const float first[4] = {v[0], v[1], v[2], r->first[3]};
        const float second[4] = {v[3], v[4], v[5], r->second[3]};
        qpfSetRampColours(r, first, second);
        continue;
      }
      int end = commandEnd();
      if (end < 0) ok = false;
      if (end != 0) break;
    }
    if (qpfAddRamp(file_, r) != r) qpfFreeRamp(r);
    return ok;
  }

  bool material() {
    qpfMaterial* m = qpfCreateMaterial();
    advance();
    bool ok = recordSpecifiers(&m->name, &m->special) && expect('{') && materialCommands(m);
    // Same ownership rule as for textures: the material is offered to the file whether or not it
    // read well, and freed here when another record comes back.
    if (qpfAddMaterial(file_, m) != m) qpfFreeMaterial(m);
    return ok;
  }

  bool materialCommands(qpfMaterial* m) {
    for (;;) {
      const int k = kind();
      switch (k) {
        case kgrAmbient:
        case kgrDiffuse:
        case kgrEmissive:
        case kgrOpacity: {
          float v[3];
          advance();
          // The numbers go into a local array first, so a broken group leaves the material's old
          // values untouched.
          if (!(expect('{') && numbers(v, 3) && expect('}'))) return false;
          float* slot = k == kgrAmbient ? m->ambient : k == kgrDiffuse ? m->diffuse : k == kgrEmissive ? m->emissive : m->opacity;
          std::memcpy(slot, v, sizeof v);
          continue;
        }
        case kgrSpecular: {
          float v[4];
          advance();
          if (!(expect('{') && numbers(v, 4) && expect('}'))) return false;
          std::memcpy(m->specular, v, sizeof v);
          continue;
        }
        case kgrTexture: {
          advance();
          if (!expect('{')) return false;
          if (kind() == kgrDefault) {
            advance();
            // The second argument tells the cases apart: 0 for none, 1 for the default and 2 for a
            // named texture, which is the one case with a name. A quoted "NONE" is a string token
            // and so counts as a name.
            qpfSetMaterialTexture(m, 1, nullptr);
          } else if (kind() == kgrNone) {
            advance();
            qpfSetMaterialTexture(m, 0, nullptr);
          } else {
            std::string name;
            if (!nameOrString(&name)) return false;
            qpfSetMaterialTexture(m, 2, dup(name));
          }
          if (!expect('}')) return false;
          continue;
        }
        case kgrRamp: {
          std::string name;
          advance();
          if (!(expect('{') && nameOrString(&name) && expect('}'))) return false;
          qpfSetMaterialRamp(m, dup(name));
          continue;
        }
        default: break;
      }
      int r = commandEnd();
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  // ---- objects, LODs, patches ------------------------------------------

  bool surfaceVariables(qpfSurface* s) {
    return specifiers([&]() {
      switch (kind()) {
        case kgrName: {
          std::string text;
          advance();
          if (!(expect('=') && nameOrString(&text))) return false;
          qpfSetSurfaceName(s, dup(text));
          return true;
        }
        case kgrFMaterial:
        case kgrBMaterial: {
          const bool front = kind() == kgrFMaterial;
          advance();
          if (!expect('=')) return false;
          // The -1 marks a name still to be read. The reserved words give 0, 2 and 3 without a
          // name, and a name or quoted string gives 1 with a fresh copy.
          int materialKind = -1;
          if (kind() == kgrNone) materialKind = 0;
          else if (kind() == kgrDefault) materialKind = 2;
          else if (kind() == kgrFMaterial) materialKind = 3;
          char* name = nullptr;
          if (materialKind >= 0) {
            advance();
          } else {
            std::string text;
            if (!nameOrString(&text)) return false;
            materialKind = 1;
            name = dup(text);
          }
          if (front)
            qpfSetSurfaceF_Material(s, materialKind, name);
          else
            qpfSetSurfaceB_Material(s, materialKind, name);
          return true;
        }
        case kgrPlane: {
          static constexpr int kPlanes[] = {kgrNormal, kgrUnderlay, kgrOverlay};
          int w = 0;
          advance();
          if (!equalsWord(kPlanes, &w)) return false;
          qpfSetSurfacePlane(s, w);
          return true;
        }
        case kgrFaceted: {
          static constexpr int kFacets[] = {kgrNone, kgrBackface, kgrFrontface, kgrTwofaced};
          int w = 0;
          advance();
          if (!equalsWord(kFacets, &w)) return false;
          qpfSetSurfaceFacet(s, w);
          return true;
        }
        case kgrDecal: {
          std::int32_t d = 0;
          advance();
          if (!(expect('=') && integer(&d))) return false;
          qpfSetSurfaceDecal(s, d);
          return true;
        }
        case kgrDrawmode: {
          advance();
          if (!expect('=')) return false;
          int mode = kind() == kgrFilled ? 0 : kind() == kgrWireframe ? 1 : kind() == kgrDotted ? 2 : -1;
          if (mode < 0) return syntaxError();
          advance();
          // The width is optional and defaults to 1 for the wireframe and dotted modes, so "=
          // DOTTED 3" stores 3 and "= DOTTED" stores 1. After the filled mode no width is read: a
          // number there is left over and fails as the list wants ";" or ")".
          std::int32_t width = mode == 0 ? 0 : 1;
          if (mode != 0 && kind() == kQgrInt && !integer(&width)) return false;
          qpfSetSurfaceDrawMode(s, mode, width);
          return true;
        }
        case kgrVertex: {
          advance();
          if (!expect('=')) return false;
          // Words are collected until a token that is none of them, which is left for the list to
          // judge. Bits are only added: kgrNone sets nothing and clears nothing, so it does not
          // undo a word before it.
          for (;;) {
            if (kind() == kgrNormals) s->vertexFlags |= kqpfVertexNormal;
            else if (kind() == kgrRgb) s->vertexFlags |= kqpfVertexColour;
            else if (kind() == kgr2DTexture) s->vertexFlags |= kqpfVertexTexture;
            else if (kind() != kgrNone) return true;
            advance();
          }
        }
        case kgrLock: {
          static constexpr int kOnOff[] = {kgrOff, kgrOn};
          int w = 0;
          advance();
          if (!equalsWord(kOnOff, &w)) return false;
          qpfSetSurfaceLock(s, w);
          return true;
        }
        case kgrSpecial: {
          std::string data;
          advance();
          if (!(expect('=') && quoted(&data))) return false;
          qpfSetSurfaceSpecial(s, block(data));
          return true;
        }
        default: return syntaxError();
      }
    });
  }

  bool object() {
    qpfObject* o = qpfCreateObject();
    advance();
    bool ok = surfaceVariables(o) && expect('{') && objectCommands(o);
    // The object joins the file even when its commands failed, so what was read before the error
    // stays reachable through the file.
    qpfAddObject(file_, o);
    return ok;
  }

  bool objectCommands(qpfObject* o) {
    // A run of LODs, then a run of patches in an implicit LOD.
    while (kind() != kgrPatch) {
      if (kind() == kgrLod) {
        if (!lod(o)) return false;
        continue;
      }
      int r = commandEnd();
      if (r < 0) return false;
      if (r > 0) return true;
    }
    qpfLOD* implicit = qpfCreateLOD();
    // Distances of -1 mark the LOD as having none given in the input, since the patches stand
    // directly in the object.
    implicit->inDistance = -1;
    implicit->outDistance = -1;
    // This run also takes the "}" that closes the object, so nothing is left to expect after it.
    bool ok = patchRun(o, implicit, true);
    qpfAddLOD(o, implicit);
    return ok;
  }

  // Patches up to the "}" that ends the run. In an object's patch run a LOD
  // section is an unknown command: skipped with its patches.
  bool patchRun(qpfObject* o, qpfLOD* lod, bool objectRun) {
    for (;;) {
      if (kind() == kgrPatch) {
        if (!patch(o, lod)) return false;
        continue;
      }
      if (objectRun && kind() == kgrLod && qpgWarningsOn())
        qpgWarning("LOD section after patches of file [%s] line %d skipped: its patches are lost\n", name_.c_str(),
                   tok_.line);
      int r = commandEnd();
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  bool lod(qpfObject* o) {
    qpfLOD* l = qpfCreateLOD();
    advance();
    bool ok = specifiers([&]() {
      switch (kind()) {
        case kgrName: {
          std::string text;
          advance();
          if (!(expect('=') && nameOrString(&text))) return false;
          qpfSetLODName(l, dup(text));
          return true;
        }
        case kgrDistance: {
          float d[2];
          advance();
          // Two plain numbers follow the "=" with no separator: the first is stored as inDistance
          // and the second as outDistance. Their order is not checked.
          if (!(expect('=') && numbers(d, 2))) return false;
          l->inDistance = d[0];
          l->outDistance = d[1];
          return true;
        }
        case kgrTransition: {
          static constexpr int kTransitions[] = {kgrSnap, kgrBlend};
          int w = 0;
          advance();
          if (!equalsWord(kTransitions, &w)) return false;
          l->transition = w;
          return true;
        }
        case kgrReference: {
          float r[3];
          advance();
          if (!(expect('=') && numbers(r, 3))) return false;
          l->referenceFlag = 1;
          std::memcpy(l->reference, r, sizeof r);
          return true;
        }
        case kgrSpecial: {
          std::string data;
          advance();
          if (!(expect('=') && quoted(&data))) return false;
          qpfSetLODSpecial(l, block(data));
          return true;
        }
        default: return syntaxError();
      }
    });
    // The tests on ok stop the reading after a bad list, yet the LOD is still added to the object
    // below, along with the patches read up to that point.
    ok = ok && expect('{') && patchRun(o, l, false);
    qpfAddLOD(o, l);
    return ok;
  }

  bool patch(qpfObject* o, qpfLOD* lod) {
    qpfPatch* p = qpfCreatePatch();
    qpfSetSurface(p, o);
    advance();
    // The vertex format is settled by the list and has to be checked before the body, because
    // geometryCommands takes it once and counts the numbers of each vertex by it.
    bool ok = surfaceVariables(p) && layoutCarries(p->vertexFlags) && expect('{') && geometryCommands(p);
    // A patch without geometry is freed instead of added, even when its syntax was good. A patch
    // with some geometry is kept, even when a later command failed.
    if (p->firstGeometry != nullptr)
      qpfAddPatch(lod, p);
    else
      qpfFreePatch(p);
    return ok;
  }

  // The patch's vertex format against the vertex layout: a format the
  // layout lacks fails the read (no override).
  bool layoutCarries(unsigned flags) {
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    // The mask leaves the bits that the patch asks for and the layout lacks. With override set
    // such a format passes, and vertices then reads the extra numbers without storing them.
    if ((flags & ~static_cast<unsigned>(layout->flags)) == 0 || layout->override != 0) return true;
    qpgSetLastError(kErrFormat);
    if (qpgErrorsOn())
      qpgError("Vertex load flags set wrong (%d %d) in file [%s] line %d\n", static_cast<int>(layout->flags),
               static_cast<int>(flags), name_.c_str(), tok_.line);
    failed_ = true;
    return false;
  }

  bool geometryCommands(qpfPatch* p) {
    // Taken once, so all geometry of the patch is read with the same vertex format.
    const unsigned format = p->vertexFlags;
    for (;;) {
      qpfGeometry* g = nullptr;
      bool ok = true;
      switch (kind()) {
        case kgrPolygon: g = qpfCreatePolygon(); ok = vertexGeometry(g, format, 0); break;
        case kgrTristrip: g = qpfCreateTristrip(); ok = vertexGeometry(g, format, 0); break;
        case kgrPolystrip: g = qpfCreatePolystrip(); ok = vertexGeometry(g, format, 0); break;
        case kgrLine: g = qpfCreateLine(); ok = vertexGeometry(g, format, kgrLine); break;
        case kgrPointlist: g = qpfCreatePoint(); ok = vertexGeometry(g, format, kgrPointlist); break;
        case kgrPmesh:
          advance();
          // Nothing has been created yet, so a keyword without a body can simply go on to the next
          // command.
          if (kind() != '{') continue;
          g = qpfCreatePmesh();
          ok = pmeshBody(g, format);
          break;
        case kgrSpherelist: g = qpfCreateSphere(); ok = sphereList(g); break;
        case kgrText: g = qpfCreateText(); ok = text(g); break;
        default: {
          int r = commandEnd();
          if (r < 0) return false;
          if (r > 0) return true;
          continue;
        }
      }
      // A keyword without a body adds nothing.
      if (g != nullptr && bodyRead_)
        qpfAddGeometry(p, g);
      else if (g != nullptr)
        qpfFreeGeometry(g);
      // Set back for the next keyword, since the readers only ever clear it.
      bodyRead_ = true;
      if (!ok) return false;
    }
  }

  // POLYGON, strips, LINE and POINTLIST: the keyword, the list of the line
  // and point list, then "{" vertices "}" when a body follows.
  bool vertexGeometry(qpfGeometry* g, unsigned format, int attributes) {
    advance();
    bool ok = true;
    if (attributes == kgrLine && kind() == '(') {
      advance();
      std::int32_t thick = 0;
      ok = expect(kgrThickness) && expect('=') && integer(&thick) && expect(')');
      // The thickness is held in a byte, so it is clamped and not wrapped: 300 becomes 255 and -2
      // becomes 0.
      if (ok) qpfGeometryVertexList(g)->thickness = static_cast<std::uint8_t>(thick < 0 ? 0 : thick > 255 ? 255 : thick);
    } else if (attributes == kgrPointlist && kind() == '(') {
      advance();
      ok = expect(kgrSize) && expect('=');
      // Only a float token is taken for the size: "2.0" passes and "2" is a syntax error.
      if (ok && kind() != kQgrFloat) ok = syntaxError();
      if (ok) {
        qpfGeometryVertexList(g)->pointSize = static_cast<float>(tok_.value);
        advance();
        ok = expect(')');
      }
    }
    if (!ok) return false;
    if (kind() != '{') {
      // No body is no failure: the flag tells geometryCommands to drop the empty record, and the
      // current token is left for its next pass.
      bodyRead_ = false;
      return true;
    }
    advance();
    return vertices(g, format) && expect('}');
  }

  // Vertex groups up to the first token that is no "{".
  bool vertices(qpfGeometry* g, unsigned format) {
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    // Three for the point, plus three for a normal, four for a colour and two for texture
    // coordinates. A format with normals and texture wants 3 + 3 + 2 = 8 numbers, one with colour
    // and texture 3 + 4 + 2 = 9.
    const int expected = 3 + ((format & kqpfVertexNormal) ? 3 : 0) + ((format & kqpfVertexColour) ? 4 : 0) +
                         ((format & kqpfVertexTexture) ? 2 : 0);
    while (kind() == '{') {
      float v[9];
      int count = 0;
      int r = group(v, &count);
      if (r < 0) return false;
      if (r == 0) continue;
      // Two levels of strictness: a count that fits no format at all, such as 0, 2 or 4, ends the
      // read. A possible count that is wrong for this patch is counted below, the vertex is
      // dropped and the read goes on.
      if (count != 3 && (count < 5 || count > 9)) return syntaxError();
      // Normals with colours would need more than the nine numbers that group accepts, so each
      // vertex of such a patch is counted as an error and dropped.
      if ((format & kqpfVertexNormal) && (format & kqpfVertexColour)) {
        countError("Line %d of file %s: found patch with both normals and colour values", tok_.line, name_.c_str());
        continue;
      }
      if (count != expected) {
        countError("Line %d of file %s: found wrong number of floats [%d] for patch type [%d], skipping.\n", tok_.line,
                   name_.c_str(), count, static_cast<int>(format));
        continue;
      }
      qpfVertex* vertex = qpfCreateVertex();
      qpfSetVertexPoint(vertex, v);
      int at = 3;
      if (format & kqpfVertexNormal) {
        if (layout->flags & kqpfVertexNormal) qpfSetVertexNormal(vertex, v + at);
        // The offset moves on even when the layout does not store the normal. With normals and
        // texture in the format, the texture coordinates are at v + 6 either way.
        at += 3;
      }
      if (format & kqpfVertexColour) {
        if (layout->flags & kqpfVertexColour) qpfSetVertexColour(vertex, v + at);
        at += 4;
      }
      if ((format & kqpfVertexTexture) && (layout->flags & kqpfVertexTexture)) qpfSetVertexTexture(vertex, v + at);
      qpfAddVERTEX(g, vertex);
    }
    return true;
  }

  // "{" numbers "}" at the current "{": up to nine numbers into v (more fail).
  // 1 read, 0 unknown data skipped, -1 failed.
  int group(float* v, int* count) {
    const std::int32_t line = tok_.line;
    advance();
    // An empty "{ }" is let through with a count of 0, which the caller then refuses. Anything
    // else that is no number marks the group as unknown data to be skipped.
    if (!isNumber(kind()) && kind() != '}') {
      skipNotice("Skipping unknown data on Line %d of file %s\n", line, name_.c_str());
      // The token after the "{" is read: one more level when it opens one.
      const int depth = kind() == '{' ? 2 : 1;
      if (kind() == kQgrEof) return syntaxError() ? 0 : -1;
      return skipBlock(depth) ? 0 : -1;
    }
    *count = 0;
    while (isNumber(kind())) {
      // The tenth number fails before it is stored, so callers need room for exactly nine.
      if (*count == 9) return syntaxError() ? 0 : -1;
      v[(*count)++] = static_cast<float>(tok_.value);
      advance();
    }
    return expect('}') ? 1 : -1;
  }

  bool pmeshBody(qpfGeometry* g, unsigned format) {
    advance();  // past "{"
    // The vertex pool must come first, because the lists after it are checked against its size.
    if (!(expect(kgrVertexPool) && expect('{') && vertices(g, format) && expect('}'))) return false;
    // The count is taken after the pool has been read, and vertices dropped for a wrong number of
    // floats were not added to it. Indices are measured against what was kept.
    const std::int32_t pool = qpfGeometryPmesh(g)->vertexCount;
    while (kind() == kgrConnectionList || kind() == kgrStripList) {
      const bool strip = kind() == kgrStripList;
      std::int32_t pcount = 3;
      advance();
      if (kind() == '(') {
        advance();
        if (!(expect(kgrPcount) && expect('=') && integer(&pcount) && expect(')'))) return false;
        // Zero must be refused, as the number of faces is found by dividing by pcount. Unlike
        // other counted errors this one also ends the read, since the indices could not be grouped
        // without a valid count.
        if (pcount < 1 || pcount > 255) {
          countError("PCOUNT %d out of range (1-255) on line %d of file %s\n", static_cast<int>(pcount), tok_.line,
                     name_.c_str());
          failed_ = true;
          return false;
        }
      }
      if (!expect('{')) return false;
      std::vector<std::int32_t> indices;
      bool bad = false;
      // Gives false only when the token is no usable integer. An index out of range is counted and
      // marks the whole list as bad, but the reading goes on so that further bad indices are
      // reported too. With a pool of 4, indices 0 to 3 are valid.
      auto index = [&](std::int32_t* out) {
        std::int32_t i = 0;
        if (!integer(&i)) return false;
        if (i < 0 || i >= pool) {
          countError("Index %d outside the vertex pool of %d in Pmesh on line %d of file %s\n", static_cast<int>(i),
                     static_cast<int>(pool), tok_.line, name_.c_str());
          bad = true;
        }
        *out = i;
        return true;
      };
      if (strip) {
        while (kind() == kQgrInt) {
          std::int32_t i = 0;
          if (!index(&i)) return false;
          indices.push_back(i);
        }
        if (!expect('}')) return false;
        // A list with a bad index is read to its end and then not stored, so the mesh gets no
        // index outside its pool. An empty list is dropped without a message.
        if (!bad && !indices.empty()) {
          qpfSList* sl = qpfCreateSList(pcount, static_cast<std::int32_t>(indices.size()));
          std::copy(indices.begin(), indices.end(), sl->indices);
          qpfAddSList(g, sl);
        }
        continue;
      }
      while (kind() == '{') {
        const std::int32_t line = tok_.line;
        advance();
        if (kind() != kQgrInt && kind() != '}') {
          skipNotice("Skipping unknown data on Line %d of file %s\n", line, name_.c_str());
          if (kind() == kQgrEof) return syntaxError();
          // The token after the "{" has been read already. If it opened another level, two closing
          // braces are needed to leave the group.
          if (!skipBlock(kind() == '{' ? 2 : 1)) return false;
          continue;
        }
        std::vector<std::int32_t> face;
        while (kind() == kQgrInt) {
          std::int32_t i = 0;
          if (!index(&i)) return false;
          face.push_back(i);
        }
        if (!expect('}')) return false;
        // The face must match pcount exactly. A short or long one is counted and left out whole,
        // which keeps the flat index array aligned for the faces after it.
        if (face.size() < static_cast<std::size_t>(pcount)) {
          countError("Wrong number of indices found in Pmesh Connection on line %d of file %s\n", line, name_.c_str());
          continue;
        }
        if (face.size() > static_cast<std::size_t>(pcount)) {
          countError("Too many indices found in Pmesh Connection on line %d of file %s\n", line, name_.c_str());
          continue;
        }
        indices.insert(indices.end(), face.begin(), face.end());
      }
      if (!expect('}')) return false;
      // The division is exact because faces of pcount indices alone were appended: two triangles
      // give 6 / 3 = 2.
      const auto faces = static_cast<std::int32_t>(indices.size() / static_cast<std::size_t>(pcount));
      if (!bad && faces > 0) {
        qpfCList* cl = qpfCreateCList(pcount, faces);
        std::copy(indices.begin(), indices.end(), qpfGetCListIndices(cl));
        qpfAddCList(g, cl);
      }
    }
    // No commandEnd is used here, so an unknown command inside a mesh is a syntax error and not
    // skipped.
    return expect('}');
  }

  bool sphereList(qpfGeometry* g) {
    qpfSphereList* body = qpfGeometrySphereList(g);
    advance();
    bool ok = specifiers([&]() {
      if (kind() != kgrDiceU && kind() != kgrDiceV) return syntaxError();
      const bool u = kind() == kgrDiceU;
      std::int32_t dice = 0;
      advance();
      if (!(expect('=') && integer(&dice))) return false;
      // The value is clamped to 16 bits before the cast: -1 becomes 0 and 70000 becomes 65535.
      const auto value = static_cast<std::uint16_t>(dice < 0 ? 0 : dice > 0xffff ? 0xffff : dice);
      (u ? body->diceU : body->diceV) = value;
      return true;
    });
    if (!ok) return false;
    if (kind() != '{') {
      bodyRead_ = false;
      return true;
    }
    advance();
    while (kind() == '{') {
      float v[4];
      advance();
      // A sphere must have exactly four numbers. There is no skipping of unknown groups here, so
      // anything else fails the read. The node is created after the group is complete, so a
      // failure leaves none behind.
      if (!(numbers(v, 4) && expect('}'))) return false;
      qpfSphereNode* node = qpfCreateSphereNode();
      qpfSetSphereNodeData(node, v[3], v);
      qpfAddSphere(g, node);
    }
    return expect('}');
  }

  bool text(qpfGeometry* g) {
    qpfText* body = qpfGeometryText(g);
    advance();
    bool ok = specifiers([&]() {
      switch (kind()) {
        case kgrFont: {
          // The place in the table is the stored font value, from 0 for kgrQuick to 5 for
          // kgrTexture.
          static constexpr int kFonts[] = {kgrQuick, kgrBitmap, kgrVector, kgrPolygonal2D, kgrPolygonal3D, kgrTexture};
          int w = 0;
          advance();
          if (!equalsWord(kFonts, &w)) return false;
          body->font = w;
          return true;
        }
        case kgrScale:
        case kgrOrientation: {
          // Both items take three numbers, so they share the code. The target has to be picked
          // before advance replaces the keyword.
          float* slot = kind() == kgrScale ? body->scale : body->orientation;
          float xyz[3];
          advance();
          if (!(expect('=') && numbers(xyz, 3))) return false;
          std::memcpy(slot, xyz, sizeof xyz);
          return true;
        }
        default: return syntaxError();
      }
    });
    if (!ok) return false;
    if (kind() != '{') {
      bodyRead_ = false;
      return true;
    }
    advance();
    while (kind() == kgrString) {
      float xyz[3];
      std::string s;
      advance();
      // The three coordinates come before the quoted string, with no separator. The node is made
      // only when the closing brace has been seen.
      if (!(expect('{') && numbers(xyz, 3) && quoted(&s) && expect('}'))) return false;
      qpfTextNode* node = qpfCreateTextNode();
      qpfSetTextNodePoint(node, xyz);
      qpfSetTextNodeString(node, dup(s));
      qpfAddText(g, node);
    }
    return expect('}');
  }

  qpfFile* file_;
  qgrV2Scanner scan_;
  // The one token of lookahead. The scanner already stands behind it, which is why raw skips are
  // told how many braces have been taken.
  qgrToken tok_;
  std::string name_;
  int errors_ = 0;
  // Set by an over-long token, a syntax error, a vertex format the layout lacks or a bad PCOUNT.
  // It is not cleared again, so a parser serves for one read.
  bool failed_ = false;
  bool bodyRead_ = true;  // false when the last geometry keyword had no body
};

// For errors in the data that need not stop the read. The message goes to stderr whatever the log
// level, and the count makes qpfV2ParseText return -1 after the rest has been read, so one run
// reports all of them.
void Parser::countError(const char* format, ...) {
  ++errors_;
  qpgSetLastError(kErrFormat);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

bool holdsMaterials(const qpfFile* f) {
  return f->firstMaterial != nullptr || f->firstTexture != nullptr || f->firstRamp != nullptr;
}

}  // namespace

int qpfV2ParseText(qpfFile* file, std::string_view text) {
  if (file == nullptr) return qpgNullPointer("qpfV2ParseFileBody");
  Parser parser(file, text);
  // On -1 the records read so far remain in the file, and freeing them is left to its owner.
  if (!parser.parse() || parser.errors() > 0) return -1;
  std::int32_t major = 0, minor = 0;
  (void)qpfGetFileVersion(file, &major, &minor);
  // The content check applies from version 2.5 on: 2.4 is let through, while 2.5 and 3.0 are
  // checked. It has to follow the parse, as both the version and the records come from it.
  if (major > 2 || (major == 2 && minor >= 5)) {
    const bool geometry = qpfGetFileFormat(file) == kqpfFormatGeometry;
    // A geometry file must hold no material, texture or ramp, and a file of the other format no
    // object. The result is -1 even when the log level keeps the message back.
    if (geometry ? holdsMaterials(file) : file->firstObject != nullptr) {
      qpgSetLastError(0);
      if (qpgLogState.errorLevel > 32769)
        qpgError(geometry ? "Material information found in geometry file [%s]\n"
                          : "Geometry information found in Material file [%s]\n",
                 qpfGetFileName(file));
      return -1;
    }
  }
  return 0;
}

int qpfV2ParseFileBody(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfV2ParseFileBody");
  std::string text;
  char chunk[65536];
  for (;;) {
    // A short read is taken as the end of the stream. A text of exactly 65536 bytes fills the
    // first chunk, and the empty second read ends the loop.
    std::size_t n = qflReadRaw(file->stream, chunk, sizeof chunk);
    text.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  // The whole text is collected first because the scanner works on a view. The string lives until
  // the parse has returned, which the view needs.
  return qpfV2ParseText(file, text);
}
