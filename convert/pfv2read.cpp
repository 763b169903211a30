// Version-2 text reader: sections, attribute lists and bodies read by
// recursive descent, with the recovery modes of the syntax-error report.
#include "convert/pfv2read.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pfile/pfcheck.h"
#include "pfile/pfcount.h"
#include "pfile/pfmodel.h"
#include "pfile/pfparser.h"
#include "util/checked.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// Reads the text of a version-2 file into records hung on a qpfFile, by recursive descent with one
// token of push-back. Tokens pass through next(), which notes the latest one in the file's
// currentTag; error reports and the recovery skips work from that note. readBody picks a section
// reader by keyword, and each reader builds its record, then adds it to the file or frees it. A
// syntax error is counted and skipped past, so reading goes on and the call gives -1 at the end.
// Geometry counts and a prune flag are gathered on the way for the caller.
enum Keyword : int {
  kwAdd = 258,
  kwAlpha = 259,
  kwAmbient = 260,
  kwAuto = 261,
  kwBackface = 262,
  kwBbox = 263,
  kwBicubic = 264,
  kwBilinear = 265,
  kwBitmap = 266,
  kwBitslice = 267,
  kwBlend = 268,
  kwBlendCut = 269,
  kwBoundary = 270,
  kwBMaterial = 271,
  kwClamp = 272,
  kwComment = 273,
  kwConnectionList = 274,
  kwCut = 275,
  kwDTexture = 276,
  kwData = 277,
  kwDate = 278,
  kwDecal = 279,
  kwDefault = 280,
  kwDetail = 281,
  kwDiceU = 282,
  kwDiceV = 283,
  kwDiffuse = 284,
  kwDistance = 285,
  kwDotted = 286,
  kwDouble = 287,
  kwDrawmode = 288,
  kwEmissive = 289,
  kwEnvironment = 290,
  kwFaceted = 291,
  kwFiletype = 292,
  kwFont = 293,
  kwFilled = 294,
  kwFrontface = 295,
  kwFMaterial = 296,
  kwGeogroup = 297,
  kwGeometry = 298,
  kwGlobal = 299,
  kwHeader = 300,
  kwInch = 301,
  kwLine = 302,
  kwLocal = 303,
  kwLod = 304,
  kwLock = 305,
  kw_m = 306,
  kwMagnify = 307,
  kwMap = 308,
  kwMaterial = 309,
  kwMinify = 310,
  kwMipMapBilinear = 311,
  kwMipMapLinear = 312,
  kwMipMapPointSampled = 313,
  kwMipMapQuadlinear = 314,
  kwMipMapTrilinear = 315,
  kwMm = 316,
  kwModulate = 317,
  kwName = 318,
  kwNone = 319,
  kwNormal = 320,
  kwNormals = 321,
  kwObject = 322,
  kwOff = 323,
  kwOn = 324,
  kwOpacity = 325,
  kwOrientation = 326,
  kwOverlay = 327,
  kwPatch = 328,
  kwPcount = 329,
  kwPlane = 330,
  kwPmesh = 331,
  kwPointSampled = 332,
  kwPointlist = 333,
  kwPolygon = 334,
  kwPolygonal2d = 335,
  kwPolygonal3d = 336,
  kwPolystrip = 337,
  kwQuick = 338,
  kwPrecision = 339,
  kwRamp = 340,
  kwReference = 341,
  kwRepeat = 342,
  kwRgb = 343,
  kwScale = 344,
  kwScope = 345,
  kwSelect = 346,
  kwSharpen = 347,
  kwSingle = 348,
  kwSize = 349,
  kwSnap = 350,
  kwSpecial = 351,
  kwSpecular = 352,
  kwSphere = 353,
  kwSpherelist = 354,
  kwStandard = 355,
  kwString = 356,
  kwStripList = 357,
  kwText = 358,
  kwTexture = 359,
  kwThickness = 360,
  kwTime = 361,
  kwTransition = 362,
  kwTrilinear = 363,
  kwTristrip = 364,
  kwTwofaced = 365,
  kwUnderlay = 366,
  kwUnit = 367,
  kwVector = 368,
  kwVersion = 369,
  kwVertex = 370,
  kwVertexPool = 371,
  kwWireframe = 372,
  kwWrap = 373,
  kwWrapU = 374,
  kwWrapV = 375,
  kwEnd = 376,
};

// Each token id is paired with its spelling, in the order of the enum. The entry with the empty
// word closes the table, so it must stay last; the lower-case "m" is a unit and differs from the
// other spellings in case.
constexpr qppKeyword kKeywords[] = {
    {kwAdd, "ADD", 0},
    {kwAlpha, "ALPHA", 0},
    {kwAmbient, "AMBIENT", 0},
    {kwAuto, "AUTO", 0},
    {kwBackface, "BACKFACE", 0},
    {kwBbox, "BBOX", 0},
    {kwBicubic, "BICUBIC", 0},
    {kwBilinear, "BILINEAR", 0},
    {kwBitmap, "BITMAP", 0},
    {kwBitslice, "BITSLICE", 0},
    {kwBlend, "BLEND", 0},
    {kwBlendCut, "BLEND_CUT", 0},
    {kwBoundary, "BOUNDARY", 0},
    {kwBMaterial, "B_MATERIAL", 0},
    {kwClamp, "CLAMP", 0},
    {kwComment, "COMMENT", 0},
    {kwConnectionList, "CONNECTION_LIST", 0},
    {kwCut, "CUT", 0},
    {kwDTexture, "D_TEXTURE", 0},
    {kwData, "DATA", 0},
    {kwDate, "DATE", 0},
    {kwDecal, "DECAL", 0},
    {kwDefault, "DEFAULT", 0},
    {kwDetail, "DETAIL", 0},
    {kwDiceU, "DICE_U", 0},
    {kwDiceV, "DICE_V", 0},
    {kwDiffuse, "DIFFUSE", 0},
    {kwDistance, "DISTANCE", 0},
    {kwDotted, "DOTTED", 0},
    {kwDouble, "DOUBLE", 0},
    {kwDrawmode, "DRAWMODE", 0},
    {kwEmissive, "EMISSIVE", 0},
    {kwEnvironment, "ENVIRONMENT", 0},
    {kwFaceted, "FACETED", 0},
    {kwFiletype, "FILETYPE", 0},
    {kwFont, "FONT", 0},
    {kwFilled, "FILLED", 0},
    {kwFrontface, "FRONTFACE", 0},
    {kwFMaterial, "F_MATERIAL", 0},
    {kwGeogroup, "GEOGROUP", 0},
    {kwGeometry, "GEOMETRY", 0},
    {kwGlobal, "GLOBAL", 0},
    {kwHeader, "HEADER", 0},
    {kwInch, "INCH", 0},
    {kwLine, "LINE", 0},
    {kwLocal, "LOCAL", 0},
    {kwLod, "LOD", 0},
    {kwLock, "LOCK", 0},
    {kw_m, "m", 0},
    {kwMagnify, "MAGNIFY", 0},
    {kwMap, "MAP", 0},
    {kwMaterial, "MATERIAL", 0},
    {kwMinify, "MINIFY", 0},
    {kwMipMapBilinear, "MIP_MAP_BILINEAR", 0},
    {kwMipMapLinear, "MIP_MAP_LINEAR", 0},
    {kwMipMapPointSampled, "MIP_MAP_POINT_SAMPLED", 0},
    {kwMipMapQuadlinear, "MIP_MAP_QUADLINEAR", 0},
    {kwMipMapTrilinear, "MIP_MAP_TRILINEAR", 0},
    {kwMm, "MM", 0},
    {kwModulate, "MODULATE", 0},
    {kwName, "NAME", 0},
    {kwNone, "NONE", 0},
    {kwNormal, "NORMAL", 0},
    {kwNormals, "NORMALS", 0},
    {kwObject, "OBJECT", 0},
    {kwOff, "OFF", 0},
    {kwOn, "ON", 0},
    {kwOpacity, "OPACITY", 0},
    {kwOrientation, "ORIENTATION", 0},
    {kwOverlay, "OVERLAY", 0},
    {kwPatch, "PATCH", 0},
    {kwPcount, "PCOUNT", 0},
    {kwPlane, "PLANE", 0},
    {kwPmesh, "PMESH", 0},
    {kwPointSampled, "POINT_SAMPLED", 0},
    {kwPointlist, "POINTLIST", 0},
    {kwPolygon, "POLYGON", 0},
    {kwPolygonal2d, "POLYGONAL_2D", 0},
    {kwPolygonal3d, "POLYGONAL_3D", 0},
    {kwPolystrip, "POLYSTRIP", 0},
    {kwQuick, "QUICK", 0},
    {kwPrecision, "PRECISION", 0},
    {kwRamp, "RAMP", 0},
    {kwReference, "REFERENCE", 0},
    {kwRepeat, "REPEAT", 0},
    {kwRgb, "RGB", 0},
    {kwScale, "SCALE", 0},
    {kwScope, "SCOPE", 0},
    {kwSelect, "SELECT", 0},
    {kwSharpen, "SHARPEN", 0},
    {kwSingle, "SINGLE", 0},
    {kwSize, "SIZE", 0},
    {kwSnap, "SNAP", 0},
    {kwSpecial, "SPECIAL", 0},
    {kwSpecular, "SPECULAR", 0},
    {kwSphere, "SPHERE", 0},
    {kwSpherelist, "SPHERELIST", 0},
    {kwStandard, "STANDARD", 0},
    {kwString, "STRING", 0},
    {kwStripList, "STRIP_LIST", 0},
    {kwText, "TEXT", 0},
    {kwTexture, "TEXTURE", 0},
    {kwThickness, "THICKNESS", 0},
    {kwTime, "TIME", 0},
    {kwTransition, "TRANSITION", 0},
    {kwTrilinear, "TRILINEAR", 0},
    {kwTristrip, "TRISTRIP", 0},
    {kwTwofaced, "TWOFACED", 0},
    {kwUnderlay, "UNDERLAY", 0},
    {kwUnit, "UNIT", 0},
    {kwVector, "VECTOR", 0},
    {kwVersion, "VERSION", 0},
    {kwVertex, "VERTEX", 0},
    {kwVertexPool, "VERTEX_POOL", 0},
    {kwWireframe, "WIREFRAME", 0},
    {kwWrap, "WRAP", 0},
    {kwWrapU, "WRAP_U", 0},
    {kwWrapV, "WRAP_V", 0},
    {kwEnd, "", 0},
};

// The converter's middle build reads no environment: its table has no
// ENVIRONMENT and no STANDARD (the other ids stay as they are).
const qppKeyword* keywordTable() {
  // With the full table ENVIRONMENT and STANDARD arrive as their own tokens. Without them those
  // ids cannot come from the tokenizer, so the environment branch of readMaterial is not reached
  // and such an item falls to the default error there.
  if (kqt::qEdition().materialEnvironment) return kKeywords;
  // The shortened table is built on the first call and is static, because the returned pointer is
  // handed to the tokenizer and has to outlive this function. The filter removes two ids and so
  // keeps the closing entry with the empty word.
  static const std::vector<qppKeyword> withoutEnvironment = [] {
    std::vector<qppKeyword> table;
    for (const qppKeyword& k : kKeywords)
      if (k.tokenId != kwEnvironment && k.tokenId != kwStandard) table.push_back(k);
    return table;
  }();
  return withoutEnvironment.data();
}

// The readers' character sets: the comma is white space; words start with
// '/', '*' or a letter and end at ";,{}()=" or white space.
constexpr const char kWhite[] = ", \t\n\r\x1a\f";
// The '/' and '*' are word starts so that comment openers arrive as words, which is what next()
// tests for.
constexpr const char kWordStart[] = "/*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The ';' ends a word here because it separates the items of attribute lists: in "NAME=a;" the
// name is "a" and the ';' is a token of its own.
constexpr const char kWordEnd[] = ";,{}()= \t\n\r\x1a\f";

// Installed as the record's closeParser hook. The pointer is cleared so that the record does not
// keep a closed tokenizer, and a later read sees null and opens a new one.
void closeFileParser(qpfFile* file) {
  qppCloseFile(file->parser);
  file->parser = nullptr;
}

// The copy goes through c_str(), so a text with a zero byte inside is cut at that byte. makeBlock
// is the way to keep all the bytes.
char* dupText(const std::string& text) { return qpfDupName(text.c_str()); }

// State of one body read. The file and its tokenizer are borrowed, and the tokenizer pointer is
// copied in the constructor, so file->parser has to be set before a Reader is made. Error count,
// geometry counts and flags start at zero with each Reader.
class Reader {
 public:
  explicit Reader(qpfFile* file) : file_(file), p_(file->parser) {}

  int errors() const { return errors_; }
  // The geometry counts by slot of what was read, and whether nothing was
  // read that the content check removes.
  const std::int64_t* counts() const { return counts_; }
  bool pruneNeeded() const { return pruneNeeded_; }

  // The next token; words beginning with "//" or "/*" are comments.
  int next() {
    for (;;) {
      int t = qppNextToken(p_);
      // A quoted word is excluded, so a string such as "//a/b" stays a text and does not start a
      // comment.
      if (t == kQppWord && !p_->lastWasQuoted && p_->token.size() >= 2 && p_->token[0] == '/') {
        if (p_->token[1] == '/') {
          qppSkipLine(p_);
          continue;
        }
        if (p_->token[1] == '*') {
          if (!endsComment(p_->token, 4)) {
            bool closed = false;
            while (qppNextString(p_) == 0) {
              if (endsComment(p_->token, 2)) {
                closed = true;
                break;
              }
            }
            // A comment still open when the words run out is given as kQppError and not as the end
            // of the file, so readBody reports it as an error instead of returning quietly.
            if (!closed) return last(kQppError);
          }
          continue;
        }
      }
      return last(t);
    }
  }

  // currentTag is left alone and still names the token put back. An error raised straight after a
  // push-back therefore reports that token, and the skip then reads it again.
  void pushBack(int t) { (void)qppPushBackToken(p_, t); }

  void syntaxError(int mode, const char* section) {
    // The order matters: the count rises even when messages are off, and the report comes before
    // the skip, since skipping reads tokens and so changes currentTag.
    ++errors_;
    qpgSetLastError(kErrFormat);
    if (qpgErrorsOn())
      qpgError("Reading %s.\nError occurred on token [%s] of file [%s] line %d\n", section,
               qppTokenString(p_, file_->currentTag), qpfGetFileName(file_), p_->lineNumber);
    skip(mode);
  }

  void readBody() {
    for (;;) {
      // Each pass starts at a top-level keyword. An unknown one costs a single error together with
      // its body: for "FOO (a) { b }" the report names FOO, and the skip takes the parentheses and
      // the braces, so the next pass sees what follows them.
      int t = next();
      switch (t) {
        case kQppEof: return;
        case kwBoundary: {
          qpfBound* b = readBound(1);
          // Null means the bound was dropped by readBound; there is nothing left to free.
          if (b == nullptr) break;
          // note: a second top-level bound joins the first as its child, so
          // that no bound is dropped.
          if (qpfGetFileBound(file_) == nullptr)
            qpfAddBound(file_, b);
          else
            qpfAddBoundChild(qpfGetFileBound(file_), b);
          break;
        }
        case kwHeader: readHeader(); break;
        case kwMaterial: readMaterial(); break;
        case kwObject: readObject(); break;
        case kwRamp: readRamp(); break;
        case kwTexture: readTexture(); break;
        default: syntaxError(kqpfSkipToken, "main"); break;
      }
    }
  }

 private:
  static bool endsComment(const std::string& word, std::size_t minimum) {
    // The minimum has to be 2 or more, because the comparison starts two characters before the end
    // of the word. The length test comes first and guards it.
    return word.size() >= minimum && word.compare(word.size() - 2, 2, "*/") == 0;
  }

  int last(int t) {
    // The readers that take many tokens at once bypass next(), so they call this themselves with
    // the last token they consumed. Without that, a later error would name an old token and choose
    // its skip depth by it.
    file_->currentTag = t;
    return t;
  }

  // Skips a balanced run up to the `close` that ends `depth` open levels.
  void skipBalanced(int open, int close, int depth) {
    // Only the one kind of bracket is counted, and a depth of 0 reads nothing. The end of the file
    // stops the run without a message, as the error that led to the skip is already counted.
    while (depth > 0) {
      int t = next();
      if (t == kQppEof) return;
      if (t == open) ++depth;
      if (t == close) --depth;
    }
  }

  void skipParenBlocks(int depth) {
    // First the open parentheses are closed, then each "{ }" block that follows is dropped. With
    // depth 1 and "a) {b} {c} X" ahead, the skip ends with X pushed back.
    skipBalanced('(', ')', depth);
    for (;;) {
      int t = next();
      if (t != '{') {
        pushBack(t);
        return;
      }
      skipBalanced('{', '}', 1);
    }
  }

  void skip(int mode) {
    // Saved before anything is read, since next() overwrites currentTag and the modes below decide
    // by the token that caused the error.
    const int lastToken = file_->currentTag;
    switch (mode) {
      case kqpfSkipNothing: return;
      case kqpfSkipToken: {
        // The offending token was normally consumed already, so the look is at the one after it.
        // If that opens a group the whole group goes, otherwise it is put back for the caller's
        // loop.
        int t = next();
        if (t == '{')
          skipBalanced('{', '}', 1);
        else if (t == '(')
          skipParenBlocks(1);
        else
          pushBack(t);
        return;
      }
      // note: when the offending token itself closes the level, the level is
      // over; when it opens one, that level is skipped as well.
      case kqpfSkipParen:
        if (lastToken != ')') skipBalanced('(', ')', lastToken == '(' ? 2 : 1);
        return;
      case kqpfSkipBrace:
        // Example: inside one open brace the offending token is "{" and "3 } }" follows. The depth
        // starts at 2, the first "}" brings it to 1 and the second to 0, so both levels are
        // closed.
        if (lastToken != '}') skipBalanced('{', '}', lastToken == '{' ? 2 : 1);
        return;
      case kqpfSkipParenBlocks:
        // A depth of 0 still matters here: after an offending ")" the parentheses are done, but
        // the blocks that follow are dropped all the same.
        skipParenBlocks(lastToken == ')' ? 0 : lastToken == '(' ? 2 : 1);
        return;
      // The search starts with the offending token itself, not the one after it. In "SCALE = ;
      // UNIT = MM" the number fails on the ";", which is put back at once, so UNIT is still read.
      case kqpfSkipItem: {
        // The ";" or ")" is left for the list loop of the caller.
        int t = lastToken;
        while (t != ';' && t != ')' && t != kQppEof) t = next();
        if (t != kQppEof) pushBack(t);
        return;
      }
      default: return;
    }
  }

  void endOfFile(const char* section) {
    // Nested sections may each meet the end of the file. Every one is counted, but the flag lets
    // one message through, from the innermost section that noticed it.
    ++errors_;
    if (eofReported_) return;
    eofReported_ = true;
    qpgSetLastError(kErrFormat);
    if (qpgErrorsOn())
      qpgError("Unexpected End Of File during %s of [%s] line %d\n", section, qpfGetFileName(file_), p_->lineNumber);
  }

  void noBraces(const char* section) {
    // A section without braces is noted at a high warning level and does not raise the error
    // count, so it does not by itself make the read fail.
    if (qpgLogState.warningLevel > 2)
      qpgWarning("No braces found after %s of file [%s] line %d\n", section, qpfGetFileName(file_), p_->lineNumber);
  }

  // The "{" of a section body; without it the token goes back, the section
  // is dropped and, when asked for, the missing braces are noted.
  bool opensBody(int t, const char* eofSection, const char* braceSection) {
    if (t == '{') return true;
    if (t == kQppEof) endOfFile(eofSection);
    noBraces(braceSection);
    // The end of the file goes back as well, so the loop of the enclosing section meets it in its
    // turn. The caller still owns its unfinished record and frees it.
    pushBack(t);
    return false;
  }

  // The next token of a section body, or kBodyEnd at its "}" or at the end
  // of the file (reported once).
  static constexpr int kBodyEnd = -100;
  // Both ways out look the same to the section loop, so a section cut short by the end of the file
  // keeps what was read and its record is still added. kBodyEnd has to stay apart from every token
  // value.
  int bodyToken(const char* eofSection) {
    int t = next();
    if (t == kQppEof) {
      endOfFile(eofSection);
      return kBodyEnd;
    }
    return t == '}' ? kBodyEnd : t;
  }

  // A token that can stand for a text: a word, a string, a keyword or a number.
  static bool textToken(int t) { return t == kQppWord || t == kQppNumber || t >= 256; }

  // "=" and a text token; the text is left in text_.
  bool equalsText() {
    if (next() != '=') return false;
    return anyText();
  }
  // A keyword or number is accepted by its spelling, so NAME = TEXTURE gives the name "TEXTURE".
  // The result sits in text_ until the next call overwrites it, so callers copy it before reading
  // another text; on failure text_ keeps its old content.
  bool anyText() {
    int t = next();
    if (!textToken(t)) return false;
    text_.assign(t == kQppWord ? p_->token : std::string(qppTokenString(p_, t)));
    return true;
  }
  // A data string: "=" and any token; its bytes become a new block.
  qpfString* equalsData() {
    // Null means the item was malformed. An empty string is not a failure: it gives a block with
    // no data set.
    if (next() != '=') return nullptr;
    if (!anyText()) return nullptr;
    return makeBlock(text_);
  }
  static qpfString* makeBlock(const std::string& bytes) {
    qpfString* block = qpfCreateString();
    // The bytes are copied without a terminator and their length is passed along, so zero bytes
    // inside the text are kept. For an empty text nothing is allocated and the new block stays as
    // created.
    if (!bytes.empty()) {
      auto* data = static_cast<std::uint8_t*>(qpgMalloc(bytes.size(), "qpfV2ReadFileBody"));
      std::memcpy(data, bytes.data(), bytes.size());
      (void)qpfSetString(block, static_cast<std::int32_t>(bytes.size()), data);
    }
    return block;
  }

  // Makes the "=" optional for word values: "UNIT = MM" and "UNIT MM" both give the token MM.
  // Whatever comes after the "=" is returned unchecked, so the caller has to test it.
  int optionalEquals() {
    int t = next();
    return t == '=' ? next() : t;
  }

  bool number(float* value) {
    // On failure the token is consumed, the target is unchanged and currentTag names the culprit
    // for the caller's report.
    if (next() != kQppNumber) return false;
    *value = p_->lastNumber;
    return true;
  }
  bool numbers(float* values, int count) {
    // Values before the failing one have already been written, which is why callers read into a
    // local array and copy it to the record after success.
    for (int i = 0; i < count; ++i)
      if (!number(&values[i])) return false;
    return true;
  }
  // A number of integral value inside [low, high].
  bool integer(std::int32_t* value, double low, double high) {
    if (next() != kQppNumber) return false;
    // The exact value is used instead of the float in lastNumber, because a float cannot hold
    // every 32-bit integer: 16777217 would turn into 16777216.
    double v = qppNumberExact(p_);
    // The range is tested before the cast, since converting a double outside the range of int32 is
    // undefined. A fraction such as 2.5 differs from its truncated value and is refused, and so is
    // a NaN, which equals nothing.
    if (v != std::trunc(v) || v < low || v > high) return false;
    *value = static_cast<std::int32_t>(v);
    return true;
  }
  bool integer(std::int32_t* value) { return integer(value, -2147483648.0, 2147483647.0); }
  bool expect(int c) { return next() == c; }

  // "{" count numbers "}". 1 read; 0 no "{" (pushed back); -1 malformed.
  int braced(float* values, int count, bool required) {
    // This attempt comes first for speed. Any other result falls back to reading by tokens, which
    // starts again at the "{" and so relies on the attempt having consumed nothing.
    if (qppReadBracedNumbers(p_, count, values) == 1) {  // the plain form, at once
      last('}');
      return 1;
    }
    return bracedByTokens(values, count, required);
  }
  // The same token by token, where the plain form was not taken.
  int bracedByTokens(float* values, int count, bool required) {
    // note: the description is made only for a report; this runs per vertex.
    char section[40];
    auto describe = [&]() {
      std::snprintf(section, sizeof section, "{ <%d numbers> }", count);
      return section;
    };
    int t = next();
    // The token goes back before the choice. For an optional group the 0 tells a list loop that
    // the list has ended; for a required one it is an error, and the skip reads the same token
    // again.
    if (t != '{') {
      pushBack(t);
      if (!required) return 0;
      syntaxError(kqpfSkipToken, describe());
      return -1;
    }
    for (int i = 0; i < count; ++i) {
      t = next();
      if (t == kQppNumber) {
        values[i] = p_->lastNumber;
        continue;
      }
      // With count 3, "{ 1 2 }" fails on the "}", so the group is already over and nothing is
      // skipped. "{ 1 x 3 }" fails on x, and the rest up to the "}" has to be passed over.
      syntaxError(t == '}' ? kqpfSkipNothing : kqpfSkipBrace, describe());
      return -1;
    }
    // Too many numbers end up here: with count 3, the 4 of "{ 1 2 3 4 }" is the offending token
    // and the skip runs to the closing brace.
    if (next() != '}') {
      syntaxError(kqpfSkipBrace, describe());
      return -1;
    }
    return 1;
  }

  // Braced vertex groups appended to `g`, with the attributes of `format`.
  // note: the values of a run of groups are gathered and appended in one
  // call, as one vertex made and added per group would (the attributes the
  // layout does not carry are left zero).
  // What a vertex group of `format` holds, and what of it the layout keeps.
  struct GroupShape {
    unsigned present;  // attributes in the group
    unsigned keep;     // of those, the ones the vertex layout carries
    int count;         // numbers in the group
  };
  // The count follows the file's format, not the layout, so attributes the layout lacks are still
  // read and stay in step. A point with normal and texture is 3 + 3 + 2 = 8 numbers; with all
  // attributes it is 3 + 3 + 4 + 2 = 12, the width the value buffers are sized for.
  static GroupShape groupShape(unsigned format) {
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    const unsigned present = format & (kqpfVertexNormal | kqpfVertexColour | kqpfVertexTexture);
    return {present, present & layout->flags,
            3 + ((format & kqpfVertexNormal) ? 3 : 0) + ((format & kqpfVertexColour) ? 4 : 0) +
                ((format & kqpfVertexTexture) ? 2 : 0)};
  }
  static constexpr int kRun = 256;  // groups gathered before they are appended

  // "{", the vertex groups and "}" of a list in the plain form at once, the
  // groups appended to `g` as vertexList appends them; false with nothing
  // read where the list is anything else (or longer than a run), which the
  // caller then reads by its braces and vertexList.
  bool wholeVertexList(qpfGeometry* g, unsigned format) {
    const GroupShape shape = groupShape(format);
    float values[kRun * 12];
    const int groups = qppReadBracedList(p_, shape.count, kRun, values);
    // An empty list gives 0 too and takes the slower way through vertexList, which also produces
    // the reports for malformed lists.
    if (groups == 0) return false;
    last('}');
    (void)qpfAppendVertexValues(g, values, groups, shape.present, shape.keep);
    return true;
  }

  void vertexList(qpfGeometry* g, unsigned format) {
    // Groups collect in a buffer of kRun and are appended when it is full or the list ends. With
    // 600 good groups the appends are of 256, 256 and 88. The closing brace is not consumed; the
    // caller checks it.
    const GroupShape shape = groupShape(format);
    const unsigned present = shape.present;
    const unsigned keep = shape.keep;
    const int count = shape.count;
    float values[kRun * 12];
    int gathered = 0;
    for (;;) {
      // The plain groups of the window at once; the rest one by one.
      const int run = qppReadBracedGroups(p_, count, kRun - gathered, values + gathered * count);
      if (run > 0) {
        last('}');
        gathered += run;
      } else {
        // note: the run reader did not take the first group, nor would
        // the single group reader.
        const int r = bracedByTokens(values + gathered * count, count, false);
        if (r == 0) break;
        // A malformed group was reported and skipped already. gathered does not rise, so the next
        // group overwrites its partial numbers and no half-read vertex is appended.
        if (r < 0) continue;
        ++gathered;
      }
      // Emptying the buffer as soon as it is full keeps kRun - gathered above zero, so each pass
      // has room for at least one group.
      if (gathered == kRun) {
        (void)qpfAppendVertexValues(g, values, gathered, present, keep);
        gathered = 0;
      }
    }
    if (gathered != 0) (void)qpfAppendVertexValues(g, values, gathered, present, keep);
  }

  // ---- header --------------------------------------------------------------

  void readHeader() {
    // Set before the content is looked at, so a header with errors still counts as read.
    file_->headerRead = 1;
    int t = next();
    if (t == '(') {
      for (;;) {
        t = next();
        if (t == ')') break;
        if (t == kQppEof) {
          endOfFile("HEADER");
          return;
        }
        if (t == ';') continue;
        // The skip leaves the ";" or ")" in place, so one bad item costs one error and the items
        // after it are still read.
        if (!headerItem(t)) syntaxError(kqpfSkipItem, t == kwSpecial ? "special" : "header");
      }
      t = next();
    }
    if (t != '{') {
      pushBack(t);
      noBraces("header");
      return;
    }
    for (;;) {
      t = next();
      if (t == '}') return;
      if (t == kQppEof) {
        endOfFile("HEADER");
        return;
      }
      // The chain stops at the first token that does not fit, and that token is what the error
      // below reports.
      if (t == kwComment && expect('{') && anyText() && expect('}')) {
        qpfSetFileComment(file_, makeBlock(text_));
        continue;
      }
      syntaxError(kqpfSkipBrace, "header");
      if (file_->currentTag == '}' || file_->currentTag == kQppEof) return;
    }
  }

  bool headerItem(int t) {
    // Each item is read in full before its setter runs, so an item that gives false leaves the
    // earlier value of the header in place.
    std::int32_t a = 0, b = 0, c = 0;
    switch (t) {
      case kwDate:
        if (!(expect('=') && integer(&a, 0, 255) && expect(':') && integer(&b, 0, 255) && expect(':') &&
              integer(&c, 0, 255)))
          return false;
        qpfSetFileDate(file_, a, b, c);
        return true;
      case kwTime:
        if (!(expect('=') && integer(&a, 0, 255) && expect(':') && integer(&b, 0, 255))) return false;
        qpfSetFileTime(file_, a, b);
        return true;
      case kwVersion:
        if (!(expect('=') && integer(&a, 0, 255) && expect(':') && integer(&b, 0, 255))) return false;
        qpfSetFileVersion(file_, a, b);
        return true;
      case kwFiletype: {
        int v = optionalEquals();
        if (v != kwGeometry && v != kwMaterial) return false;
        qpfSetFileFormat(file_, v == kwMaterial ? 1 : 0);
        return true;
      }
      case kwPrecision: {
        int v = optionalEquals();
        if (v != kwSingle && v != kwDouble) return false;
        qpfSetFilePrecision(file_, v == kwDouble ? 1 : 0);
        return true;
      }
      case kwScale: {
        float s = 0;
        if (!(expect('=') && number(&s))) return false;
        qpfSetFileScale(file_, s);
        return true;
      }
      case kwUnit: {
        int v = optionalEquals();
        if (v != kwInch && v != kw_m && v != kwMm) return false;
        // INCH is stored as 0; m and MM share the value 1.
        qpfSetFileUnits(file_, v == kwInch ? 0 : 1);
        return true;
      }
      case kwSpecial: {
        qpfString* s = equalsData();
        if (s == nullptr) return false;
        qpfSetFileSpecial(file_, s);
        return true;
      }
      default: return false;
    }
  }

  // ---- bounds --------------------------------------------------------------

  qpfBound* readBound(int depth) {
    // The limit bounds the recursion of nested bounds, and with it the use of the stack. The
    // tokens after BOUNDARY are still unread at this point, so the skip drops the attribute list
    // and the whole body of the bound that is too deep.
    if (depth > kqpfV2MaxBoundDepth) {
      syntaxError(kqpfSkipToken, "boundary");
      return nullptr;
    }
    qpfBound* b = qpfCreateBound();
    int t = next();
    if (t == '(') {
      for (;;) {
        t = next();
        if (t == ')' || t == kQppEof) break;
        if (t == ';') continue;
        bool ok = false;
        if (t == kwAuto) {
          int v = optionalEquals();
          ok = v == kwOn || v == kwOff;
          if (ok) qpfSetBoundAuto(b, v == kwOn ? 1 : 0);
        } else if (t == kwLod || t == kwObject) {
          ok = equalsText();
          if (ok) {
            // LOD and OBJECT differ only in the field they fill. The old name is freed first, so a
            // repeated item replaces the earlier one without a leak.
            char** slot = t == kwLod ? &b->lodName : &b->objectName;
            qpfFreeName(*slot);
            *slot = dupText(text_);
          }
        } else if (t == kwSpecial) {
          qpfString* s = equalsData();
          ok = s != nullptr;
          if (ok) {
            qpfFreeString(b->special);
            b->special = s;
          }
        }
        if (!ok) syntaxError(kqpfSkipItem, "boundary");
      }
      // At the end of the file t is kept as it is, so that opensBody reports it; otherwise the
      // token after the ")" should be the opening brace.
      if (t != kQppEof) t = next();
    }
    if (!opensBody(t, "BOUNDARY", "boundary")) {
      qpfFreeBound(b);
      return nullptr;
    }
    while ((t = bodyToken("BOUNDARY")) != kBodyEnd) {
      if (t == kwBbox) {
        float v[9];
        // The nine numbers are three points in a row, starting at v[0], v[3] and v[6]. A malformed
        // group was reported by braced and leaves the box unset.
        if (braced(v, 9, true) == 1) qpfSetBoundBox(b, 1, v, v + 3, v + 6);
      } else if (t == kwSphere) {
        float v[4];
        // The file gives the centre first and the radius last, while the setter takes the radius
        // before the centre.
        if (braced(v, 4, true) == 1) qpfSetBoundSphere(b, 1, v[3], v);
      } else if (t == kwPmesh) {
        // Format 0 means that the vertices of a bound's mesh are bare points of three numbers.
        qpfGeometry* g = readPmesh(0);
        if (g != nullptr) {
          // A second PMESH replaces the first: the old geometry is freed and the field cleared
          // before the new one is set, so no pointer to freed memory remains.
          if (b->pmesh != nullptr) qpfFreeGeometry(b->pmesh);
          b->pmesh = nullptr;
          qpfSetBoundPmesh(b, g);
        }
      } else if (t == kwBoundary) {
        qpfBound* child = readBound(depth + 1);
        if (child != nullptr) qpfAddBoundChild(b, child);
      } else {
        syntaxError(kqpfSkipToken, "boundary");
      }
    }
    return b;
  }

  // ---- objects, LODs and patches -------------------------------------------

  void readObject() {
    qpfObject* o = qpfCreateObject();
    int t = surfaceVariables(o);
    if (!opensBody(t, "OBJECT", "object")) {
      qpfFreeObject(o);
      return;
    }
    // Patches written straight into the object, without a LOD around them, share this one LOD. It
    // is made when the first of them is met, so an object with explicit LODs alone gets no extra
    // one.
    qpfLOD* implicit = nullptr;
    while ((t = bodyToken("OBJECT")) != kBodyEnd) {
      if (t == kwGeogroup || t == kwPatch) {
        if (implicit == nullptr) implicit = qpfCreateLOD();
        readPatch(o, implicit);
      } else if (t == kwLod) {
        readLOD(o);
      } else {
        syntaxError(kqpfSkipToken, "object");
      }
    }
    // Added after the loop, so the implicit LOD comes behind the explicit ones wherever its
    // patches stood in the text.
    if (implicit != nullptr) addLOD(o, implicit);
    if (o->firstLOD == nullptr) pruneNeeded_ = true;
    ++counts_[kqpfCountObjects];
    qpfAddObject(file_, o);
  }

  void readLOD(qpfObject* o) {
    qpfLOD* lod = qpfCreateLOD();
    int t = next();
    if (t == '(') {
      for (;;) {
        t = next();
        if (t == ')' || t == kQppEof) break;
        if (t == ';') continue;
        bool ok = false;
        switch (t) {
          case kwDistance: {
            // Both distances are read before either is stored, so a pair with one bad number
            // leaves the LOD's own values.
            float d[2];
            ok = expect('=') && numbers(d, 2);
            if (ok) {
              lod->inDistance = d[0];
              lod->outDistance = d[1];
            }
            break;
          }
          case kwName:
            ok = equalsText();
            if (ok) qpfSetLODName(lod, dupText(text_));
            break;
          case kwReference: {
            float r[3];
            ok = expect('=') && numbers(r, 3);
            if (ok) {
              // note: set directly, so that the distances read stay as written.
              lod->referenceFlag = 1;
              std::memcpy(lod->reference, r, sizeof r);
            }
            break;
          }
          case kwSpecial: {
            qpfString* s = equalsData();
            ok = s != nullptr;
            if (ok) qpfSetLODSpecial(lod, s);
            break;
          }
          case kwTransition: {
            int v = optionalEquals();
            ok = v == kwSnap || v == kwBlend;
            if (ok) lod->transition = v == kwBlend ? 1 : 0;
            break;
          }
          default: break;
        }
        if (!ok) syntaxError(kqpfSkipItem, "lod");
      }
      if (t != kQppEof) t = next();
    }
    if (!opensBody(t, "LOD", "LOD")) {
      qpfFreeLOD(lod);
      return;
    }
    while ((t = bodyToken("LOD")) != kBodyEnd) {
      if (t == kwGeogroup) {
        readPatch(o, lod);
      } else {
        syntaxError(kqpfSkipToken, "lod");
      }
    }
    addLOD(o, lod);
  }

  // note: what the content check would remove is noted as it is read (the
  // check's walks are then spared); the counts are those of the records as
  // they are added, complete.
  void addLOD(qpfObject* o, qpfLOD* lod) {
    if (lod->firstPatch == nullptr) pruneNeeded_ = true;
    // A LOD with a negative in-distance is added to the object but is not counted.
    if (lod->inDistance >= 0.0f) ++counts_[kqpfCountLODs];
    qpfAddLOD(o, lod);
  }
  void addPatch(qpfLOD* lod, qpfPatch* patch) {
    // Has to run when the patch is complete, since a patch counts as empty by its geometry list at
    // this moment.
    if (patch->firstGeometry == nullptr) pruneNeeded_ = true;
    ++counts_[kqpfCountPatches];
    qpfAddPatch(lod, patch);
  }
  void addGeometry(qpfPatch* patch, qpfGeometry* g) {
    // A degenerate geometry is added but not counted; the flag it raises tells the caller not to
    // rely on the counts. The geometry must be finished by now, as both the test and the count
    // look at its content.
    if (qpfGeometryIsDegenerate(g)) {
      pruneNeeded_ = true;
    } else {
      // The check frees a pmesh's empty lists even when it keeps the pmesh.
      if (const qpfPmesh* body = qpfGeometryPmesh(g)) {
        for (const qpfSList* sl = body->firstSList; sl != nullptr; sl = sl->next) pruneNeeded_ |= sl->vertexCount <= 0;
        for (const qpfCList* cl = body->firstCList; cl != nullptr; cl = cl->next) pruneNeeded_ |= cl->faceCount <= 0;
      }
      qpfCountOneGeometry(counts_, g);
    }
    qpfAddGeometry(patch, g);
  }

  void readPatch(qpfObject* o, qpfLOD* lod) {
    qpfPatch* patch = qpfCreatePatch();
    // The object's surface is applied before the patch's own list is read, so the patch starts
    // from the object's settings and its own items win.
    qpfSetSurface(patch, o);
    int t = surfaceVariables(patch);
    if (!opensBody(t, "GEOGROUP", "geogroup")) {
      qpfFreePatch(patch);
      return;
    }
    for (;;) {
      t = next();
      qpfGeometry* g = nullptr;
      // Taken after the attribute list, so the vertex groups are read by the patch's own VERTEX
      // item when it has one and by the object's format otherwise.
      unsigned format = patch->vertexFlags;
      switch (t) {
        case kwLine: g = readLine(format); break;
        case kwPmesh: g = readPmesh(format); break;
        case kwPointlist: g = readPointList(format); break;
        case kwPolygon: g = readVertexGeometry(qpfCreatePolygon(), format, "Polygon opening {", "Polygon closing }"); break;
        case kwPolystrip: g = readVertexGeometry(qpfCreatePolystrip(), format, "Strip opening {", "Strip closing }"); break;
        case kwTristrip: g = readVertexGeometry(qpfCreateTristrip(), format, "Strip opening {", "Strip closing }"); break;
        case kwSpherelist: g = readSphereList(); break;
        case kwText: g = readText(); break;
        case '}': addPatch(lod, patch); return;
        case kQppEof:
          // The patch is kept with the geometries read so far; the error count still makes the
          // whole read fail.
          endOfFile("GEOGROUP");
          addPatch(lod, patch);
          return;
        default: syntaxError(kqpfSkipToken, "geogroup"); break;
      }
      // Null means the geometry was reported and freed by its reader.
      if (g != nullptr) addGeometry(patch, g);
    }
  }

  // Surface variables of an attribute list; gives the token after the list.
  int surfaceVariables(qpfSurface* s) {
    int t = next();
    // Without a list the token just read is handed on, as it should be the "{" of the body. At the
    // end of the file the caller gets kQppEof and reports it.
    if (t != '(') return t;
    for (;;) {
      t = next();
      if (t == ')') break;
      if (t == kQppEof) return t;
      if (t == ';') continue;
      if (!surfaceItem(s, t)) syntaxError(kqpfSkipItem, "surface variables");
    }
    return next();
  }

  bool surfaceItem(qpfSurface* s, int t) {
    // True means the item was accepted, not that something was stored. On false the caller reports
    // and skips to the next ";" or ")". Material kinds are 0 for none, 1 for a name, 2 for the
    // default and, for the back, 3 for the front's material.
    switch (t) {
      case kwName:
        if (!equalsText()) return false;
        qpfSetSurfaceName(s, dupText(text_));
        return true;
      case kwFMaterial: {
        if (!expect('=')) return false;
        int v = next();
        if (v == kwDefault) {
          qpfSetSurfaceF_Material(s, 2, nullptr);
        } else if (v == kwNone) {
          qpfSetSurfaceF_Material(s, 0, nullptr);
        } else if (v == kwFMaterial) {
          // The front cannot refer to itself. The item is accepted with at most a warning, and the
          // surface keeps the material it had.
          if (qpgLogState.warningLevel >= 3)
            qpgWarning("Cannot set Front material to F_MATERIAL in file [%s] line %d\n", qpfGetFileName(file_),
                       p_->lineNumber);
        } else if (textToken(v)) {
          // This branch must follow the tests for DEFAULT and NONE, because keywords count as text
          // too: tried earlier, it would make "NONE" the name of a material. Other keywords are
          // taken as names by their spelling.
          qpfSetSurfaceF_Material(s, 1, dupText(v == kQppWord ? p_->token : std::string(qppTokenString(p_, v))));
        } else {
          return false;
        }
        return true;
      }
      case kwBMaterial: {
        if (!expect('=')) return false;
        int v = next();
        if (v == kwDefault)
          qpfSetSurfaceB_Material(s, 2, nullptr);
        else if (v == kwFMaterial)
          qpfSetSurfaceB_Material(s, 3, nullptr);
        else if (v == kwNone)
          qpfSetSurfaceB_Material(s, 0, nullptr);
        else if (textToken(v))
          qpfSetSurfaceB_Material(s, 1, dupText(v == kQppWord ? p_->token : std::string(qppTokenString(p_, v))));
        else
          return false;
        return true;
      }
      case kwPlane: {
        int v = optionalEquals();
        if (v == kwNormal) qpfSetSurfacePlane(s, 0);
        else if (v == kwUnderlay) qpfSetSurfacePlane(s, 1);
        else if (v == kwOverlay) qpfSetSurfacePlane(s, 2);
        else return false;
        return true;
      }
      case kwFaceted: return facetItem(s);
      case kwDecal: {
        std::int32_t d = 0;
        if (!(expect('=') && integer(&d))) return false;
        qpfSetSurfaceDecal(s, d);
        return true;
      }
      case kwDrawmode: {
        int v = optionalEquals();
        if (v != kwFilled && v != kwWireframe && v != kwDotted) return false;
        // The width is optional and 1 when left out; a token that is no number goes back to the
        // list. "WIREFRAME 2" gives mode 1 with width 2, "DOTTED" mode 2 with width 1, and "FILLED
        // 3" mode 0 with width 0.
        std::int32_t width = 1;
        int w = next();
        if (w == kQppNumber) {
          double x = qppNumberExact(p_);
          if (x != std::trunc(x) || x < 0 || x > 255) return false;
          width = static_cast<std::int32_t>(x);
        } else {
          pushBack(w);
        }
        if (v == kwFilled) width = 0;
        qpfSetSurfaceDrawMode(s, v == kwFilled ? 0 : v == kwWireframe ? 1 : 2, width);
        return true;
      }
      case kwLock: {
        int v = optionalEquals();
        if (v != kwOn && v != kwOff) return false;
        qpfSetSurfaceLock(s, v == kwOn ? 1 : 0);
        return true;
      }
      case kwVertex: {
        if (!expect('=')) return false;
        // note: the list gives the whole vertex format, as the writer writes
        // it in full, so a patch may carry fewer attributes than its object.
        unsigned flags = 0;
        // Words are gathered until one does not belong, and that one is pushed back for the list
        // loop. "NORMALS RGB 2 D_TEXTURE" sets all three flags; the 2 and D_TEXTURE are two tokens
        // that form one attribute. NONE clears what was gathered before it.
        for (;;) {
          int v = next();
          if (v == kwNone) {
            flags = 0;
          } else if (v == kwNormals) {
            flags |= kqpfVertexNormal;
          } else if (v == kwRgb) {
            flags |= kqpfVertexColour;
          } else if (v == kQppNumber && qppNumberExact(p_) == 2.0) {
            int d = next();
            if (d != kwDTexture) {
              pushBack(d);
              break;
            }
            flags |= kqpfVertexTexture;
          } else {
            pushBack(v);
            break;
          }
        }
        // Assigned directly, so that flags the patch took over from its object are replaced and
        // not added to.
        s->vertexFlags = static_cast<std::uint8_t>(flags);
        return true;
      }
      case kwSpecial: {
        qpfString* sp = equalsData();
        if (sp == nullptr) return false;
        qpfSetSurfaceSpecial(s, sp);
        return true;
      }
      case kQppWord:
        // note: "FACET" is the word older writers used for the facet item.
        if (!p_->lastWasQuoted && p_->token == "FACET") return facetItem(s);
        return false;
      default: return false;
    }
  }

  bool facetItem(qpfSurface* s) {
    // Serves both FACETED and the older word. The codes are 1 for BACKFACE, 2 for FRONTFACE and 3,
    // the sum of the two, for TWOFACED.
    int v = optionalEquals();
    if (v == kwFrontface) qpfSetSurfaceFacet(s, 2);
    else if (v == kwBackface) qpfSetSurfaceFacet(s, 1);
    else if (v == kwTwofaced) qpfSetSurfaceFacet(s, 3);
    else if (v == kwNone) qpfSetSurfaceFacet(s, 0);
    else return false;
    return true;
  }

  // ---- geometries ----------------------------------------------------------

  qpfGeometry* readVertexGeometry(qpfGeometry* g, unsigned format, const char* opening, const char* closing) {
    // Tried before the "{" is read, because the fast form takes both braces itself. This method
    // owns g: it returns it or frees it.
    if (wholeVertexList(g, format)) return g;
    if (next() != '{') {
      syntaxError(kqpfSkipToken, opening);
      qpfFreeGeometry(g);
      return nullptr;
    }
    vertexList(g, format);
    // A wrong closing token is an error, but the geometry is returned with the vertices it has.
    if (next() != '}') syntaxError(kqpfSkipToken, closing);
    return g;
  }

  // "{" after an optional attribute list; on failure the geometry is freed.
  bool opening(qpfGeometry* g, int t, const char* eofSection, const char* section) {
    if (t == '{') return true;
    if (t == kQppEof)
      endOfFile(eofSection);
    else
      syntaxError(kqpfSkipToken, section);
    // The caller's g is gone after a false result, so the caller returns null at once.
    qpfFreeGeometry(g);
    return false;
  }

  qpfGeometry* readLine(unsigned format) {
    qpfGeometry* g = qpfCreateLine();
    int t = next();
    if (t == '(') {
      t = attributeList([&](int item) {
        std::int32_t v = 0;
        // The callback is given the first token of the item and reads the rest itself. The limit
        // of 255 makes the value fit the one-byte thickness field.
        if (item != kwThickness || !(expect('=') && integer(&v, 0, 255))) return false;
        qpfGeometryVertexList(g)->thickness = static_cast<std::uint8_t>(v);
        return true;
      }, "line");
    }
    if (!opening(g, t, "LINE", "line opening {")) return nullptr;
    vertexList(g, format);
    if (next() != '}') syntaxError(kqpfSkipToken, "line closing }");
    return g;
  }

  qpfGeometry* readPointList(unsigned format) {
    qpfGeometry* g = qpfCreatePoint();
    int t = next();
    if (t == '(') {
      t = attributeList([&](int item) {
        float v = 0;
        if (item != kwSize || !(expect('=') && number(&v))) return false;
        qpfGeometryVertexList(g)->pointSize = v;
        return true;
      }, "Point list");
    }
    if (!opening(g, t, "POINTLIST", "Point list opening {")) return nullptr;
    vertexList(g, format);
    if (next() != '}') syntaxError(kqpfSkipToken, "Point list closing }");
    return g;
  }

  qpfGeometry* readSphereList() {
    qpfGeometry* g = qpfCreateSphere();
    qpfSphereList* body = qpfGeometrySphereList(g);
    int t = next();
    if (t == '(') {
      t = attributeList([&](int item) {
        float v = 0;
        if ((item != kwDiceU && item != kwDiceV) || !(expect('=') && number(&v))) return false;
        // The number is first limited to the int32 range, then its low 16 bits are kept: 70000 is
        // stored as 70000 - 65536 = 4464.
        auto dice = static_cast<std::uint16_t>(kqt::clampFloatToInt32(v) & 0xffff);
        (item == kwDiceU ? body->diceU : body->diceV) = dice;
        return true;
      }, "sphere list");
    }
    if (!opening(g, t, "Sphere List", "Sphere list opening {")) return nullptr;
    float v[4];
    for (;;) {
      // The group is optional, so a 0 marks the end of the list with its token pushed back for the
      // check after the loop. A malformed sphere was skipped already and the loop goes on with the
      // next one.
      int r = braced(v, 4, false);
      if (r == 0) break;
      if (r < 0) continue;
      qpfSphereNode* node = qpfCreateSphereNode();
      qpfSetSphereNodeData(node, v[3], v);
      qpfAddSphere(g, node);
    }
    if (next() != '}') syntaxError(kqpfSkipToken, "Sphere list closing }");
    return g;
  }

  qpfGeometry* readText() {
    qpfGeometry* g = qpfCreateText();
    qpfText* body = qpfGeometryText(g);
    int t = next();
    if (t == '(') {
      t = attributeList([&](int item) {
        if (item == kwFont) {
          int v = optionalEquals();
          static constexpr int kFonts[] = {kwQuick, kwBitmap, kwVector, kwPolygonal2d, kwPolygonal3d, kwTexture};
          // The position in kFonts is the stored code, so QUICK is 0, BITMAP 1 and TEXTURE 5.
          // Reordering the array would change what is written to the record.
          for (int f = 0; f < 6; ++f) {
            if (v == kFonts[f]) {
              body->font = f;
              return true;
            }
          }
          return false;
        }
        if (item == kwOrientation || item == kwScale) {
          float xyz[3];
          if (!(expect('=') && numbers(xyz, 3))) return false;
          std::memcpy(item == kwScale ? body->scale : body->orientation, xyz, sizeof xyz);
          return true;
        }
        return false;
      }, "Text");
    }
    if (!opening(g, t, "Text", "Text opening {")) return nullptr;
    for (;;) {
      t = next();
      if (t != kwString) break;
      float xyz[3];
      if (!expect('{')) {
        syntaxError(kqpfSkipToken, "Text STRING");
        continue;
      }
      // One entry is "{ x y z text }". The node is created after the entry has been read whole, so
      // a malformed entry leaves nothing to free.
      if (!(numbers(xyz, 3) && anyText() && expect('}'))) {
        syntaxError(kqpfSkipBrace, "Text STRING");
        continue;
      }
      qpfTextNode* node = qpfCreateTextNode();
      qpfSetTextNodePoint(node, xyz);
      qpfSetTextNodeString(node, dupText(text_));
      qpfAddText(g, node);
    }
    // The loop ended on a token that is already consumed, so it is tested here without another
    // read.
    if (t != '}') syntaxError(kqpfSkipToken, "Text closing }");
    return g;
  }

  // Items of an attribute list after its "(" up to ")"; gives the token after it.
  template <class Item>
  int attributeList(Item item, const char* section) {
    for (;;) {
      int t = next();
      if (t == ')') return next();
      if (t == kQppEof) return t;
      if (t == ';') continue;
      // The callback gives false for an unknown or malformed item. The skip stops in front of the
      // ";" or ")", so this loop stays in step with the list.
      if (!item(t)) syntaxError(kqpfSkipItem, section);
    }
  }

  // A vertex index of the pool, checked.
  bool poolIndex(std::int32_t poolSize, std::int32_t* index) {
    // Works on the number token just read, so it has to be called before any other token is taken.
    // With a pool of 4 vertices the accepted indices are 0 to 3; fractions and negative values are
    // refused.
    double v = qppNumberExact(p_);
    if (v != std::trunc(v) || v < 0 || v >= poolSize) return false;
    *index = static_cast<std::int32_t>(v);
    return true;
  }

  qpfGeometry* readPmesh(unsigned format) {
    qpfGeometry* g = qpfCreatePmesh();
    if (!(expect('{') && expect(kwVertexPool) && expect('{'))) {
      syntaxError(kqpfSkipToken, "Pmesh opening PMESH { VERTEX_POOL {");
      qpfFreeGeometry(g);
      return nullptr;
    }
    vertexList(g, format);
    if (next() != '}') {
      syntaxError(kqpfSkipBrace, "Pmesh VERTEX_POOL closing }");
      qpfFreeGeometry(g);
      return nullptr;
    }
    // Read after the pool is complete, as it is the limit for the indices below. Vertices dropped
    // as malformed are not in it, so an index accepted here has a vertex behind it.
    const std::int32_t poolSize = qpfGeometryPmesh(g)->vertexCount;
    for (;;) {
      int t = next();
      if (t != kwConnectionList && t != kwStripList) {
        // A token that starts no further list ends the mesh. If it is not the closing brace it is
        // reported, but the mesh is kept.
        if (t != '}') syntaxError(kqpfSkipToken, "Pmesh closing }");
        return g;
      }
      const bool strip = t == kwStripList;
      // Lists without a PCOUNT item have 3 indices per face.
      std::int32_t pcount = 3;
      int u = next();
      if (u == '(') {
        u = attributeList([&](int item) {
          std::int32_t v = 0;
          if (item != kwPcount || !(expect('=') && integer(&v, 1, 255))) return false;
          pcount = v;
          return true;
        }, "Pmesh list config");
      }
      if (u != '{') {
        if (u == kQppEof) {
          endOfFile("Pmesh LIST config");
          return g;
        }
        syntaxError(kqpfSkipToken, "Pmesh LIST");
        continue;
      }
      // Indices are collected here first, because the list record is created with its final size.
      std::vector<std::int32_t> indices;
      bool bad = false;
      if (strip) {
        for (;;) {
          if (qppReadIndexRun(p_, poolSize, &indices) > 0) last(kQppNumber);  // the plain form, at once
          u = next();
          if (u != kQppNumber) break;
          std::int32_t index = 0;
          if (!poolIndex(poolSize, &index)) {
            // Reading goes on after a bad index, so that the whole list is passed and one report
            // covers all its bad indices.
            bad = true;
            continue;
          }
          indices.push_back(index);
        }
        // Nothing is skipped, as the loop has already read up to the first token that is no
        // number. A strip with a bad index is dropped whole, while in a connection list just the
        // bad face is left out.
        if (bad) syntaxError(kqpfSkipNothing, "Pmesh LIST");
        if (!bad && !indices.empty()) {
          qpfSList* sl = qpfCreateSList(pcount, static_cast<std::int32_t>(indices.size()));
          std::copy(indices.begin(), indices.end(), sl->indices);
          qpfAddSList(g, sl);
        }
      } else {
        // A face read by tokens is built up here and copied over once it is complete, so indices
        // holds whole faces.
        std::vector<std::int32_t> face(static_cast<std::size_t>(pcount));
        for (;;) {
          // The plain faces of the window at once, a run at a time; the rest one by one.
          const std::size_t at = indices.size();
          // Room for kRun faces is added for the fast reader to write into, then cut back to what
          // it filled. With pcount 3 and 6 indices held, the size grows to 6 + 768 = 774; if 5
          // faces are read it shrinks to 6 + 15 = 21.
          indices.resize(at + static_cast<std::size_t>(kRun) * static_cast<std::size_t>(pcount));
          const int faces = qppReadBracedIndexGroups(p_, pcount, kRun, indices.data() + at, poolSize);
          indices.resize(at + static_cast<std::size_t>(faces) * static_cast<std::size_t>(pcount));
          if (faces > 0) {
            last('}');
            continue;
          }
          u = next();
          if (u != '{') break;
          bool faceOk = true;
          for (std::int32_t i = 0; i < pcount && faceOk; ++i) {
            if (next() != kQppNumber) {
              // A "}" in place of a number means the face was too short and is over already; any
              // other token needs a skip to the face's closing brace.
              syntaxError(file_->currentTag == '}' ? kqpfSkipNothing : kqpfSkipBrace, "Pmesh LIST");
              faceOk = false;
              break;
            }
            if (!poolIndex(poolSize, &face[static_cast<std::size_t>(i)])) {
              syntaxError(kqpfSkipBrace, "Pmesh LIST");
              faceOk = false;
            }
          }
          if (!faceOk) continue;
          if (next() != '}') {
            syntaxError(kqpfSkipBrace, "Pmesh LIST");
            continue;
          }
          indices.insert(indices.end(), face.begin(), face.end());
        }
        // Exact, since whole faces of pcount indices were added.
        std::int32_t faces = static_cast<std::int32_t>(indices.size() / static_cast<std::size_t>(pcount));
        // A list left without faces gets no record.
        if (faces > 0) {
          qpfCList* cl = qpfCreateCList(pcount, faces);
          std::copy(indices.begin(), indices.end(), qpfGetCListIndices(cl));
          qpfAddCList(g, cl);
        }
      }
      // Here u is the token that stopped either loop. Both kinds of list share this check.
      if (u != '}') syntaxError(kqpfSkipBrace, "Pmesh LIST closing }");
    }
  }

  // ---- textures, ramps, materials ------------------------------------------

  // NAME and SPECIAL of a texture, ramp or material list; gives the token after it.
  int recordAttributes(char** name, qpfString** special, const char* section) {
    // Takes the addresses of the two fields so that textures, ramps and materials can share it. A
    // repeated NAME or SPECIAL frees the earlier value before the new one is stored.
    int t = next();
    if (t != '(') return t;
    return attributeList([&](int item) {
      if (item == kwName) {
        if (!equalsText()) return false;
        qpfFreeName(*name);
        *name = dupText(text_);
        return true;
      }
      if (item == kwSpecial) {
        qpfString* s = equalsData();
        if (s == nullptr) return false;
        qpfFreeString(*special);
        *special = s;
        return true;
      }
      return false;
    }, section);
  }

  // A value word of `words` (token ids, by code); -1 when it is none of them.
  template <std::size_t N>
  static int code(int t, const int (&words)[N]) {
    // The index of the word is the value stored in the record, so the order of the arrays passed
    // in is part of the data format: BILINEAR is at index 2 of kMinify and is stored as 2.
    for (std::size_t i = 0; i < N; ++i)
      if (words[i] == t) return static_cast<int>(i);
    return -1;
  }

  void readTexture() {
    qpfTexture* tx = qpfCreateTexture();
    int t = recordAttributes(&tx->name, &tx->special, "texture");
    if (!opensBody(t, "TEXTURE", "TEXTURE")) {
      qpfFreeTexture(tx);
      return;
    }
    static constexpr int kMinify[] = {kwDefault, kwPointSampled, kwBilinear, kwTrilinear, kwMipMapLinear,
                                      kwMipMapBilinear, kwMipMapTrilinear, kwMipMapQuadlinear, kwMipMapPointSampled};
    static constexpr int kMagnify[] = {kwDefault, kwPointSampled, kwBilinear, kwTrilinear, kwBicubic, kwSharpen};
    static constexpr int kAlpha[] = {kwBlend, kwCut, kwBlendCut};
    static constexpr int kWrap[] = {kwRepeat, kwClamp, kwSelect};
    while ((t = bodyToken("TEXTURE")) != kBodyEnd) {
      // Unknown elements are turned away before the brace is read, so the switch below handles
      // known ones alone and they share one opening and one closing check.
      if (t != kwAlpha && t != kwBitslice && t != kwDetail && t != kwMagnify && t != kwMap && t != kwMinify &&
          t != kwWrapU && t != kwWrapV && t != kwWrap) {
        syntaxError(kqpfSkipToken, "texture");
        continue;
      }
      if (next() != '{') {
        syntaxError(kqpfSkipToken, "texture elemet opening {");
        continue;
      }
      int v = next();
      bool ok = true;
      switch (t) {
        case kwAlpha: ok = (v = code(v, kAlpha)) >= 0; if (ok) tx->alpha = v; break;
        case kwMinify: ok = (v = code(v, kMinify)) >= 0; if (ok) tx->minify = v; break;
        case kwMagnify: ok = (v = code(v, kMagnify)) >= 0; if (ok) tx->magnify = v; break;
        case kwWrapU:
        case kwWrapV:
        case kwWrap: {
          // WRAP sets both directions, WRAP_U and WRAP_V one each. An unknown word is reported,
          // and the direction is set to 0, the code of REPEAT.
          int w = code(v, kWrap);
          ok = w >= 0;
          if (!ok) w = 0;
          if (t != kwWrapV) tx->wrapU = w;
          if (t != kwWrapU) tx->wrapV = w;
          break;
        }
        case kwBitslice: {
          double x = qppNumberExact(p_);
          // The token type is tested first, so x counts only when a number was really read. The
          // range makes the value fit the one-byte field.
          ok = v == kQppNumber && x == std::trunc(x) && x >= 0 && x <= 255;
          if (ok) tx->bitslice = static_cast<std::uint8_t>(x);
          break;
        }
        case kwDetail:
          if (v == kwNone) {
            qpfSetTextureDetail(tx, 0, nullptr);
          } else if (v == kwAdd || v == kwModulate) {
            ok = anyText();
            // ADD is stored as 1 and MODULATE as 2, each with the text that follows; NONE is 0
            // without a text.
            if (ok) qpfSetTextureDetail(tx, v == kwAdd ? 1 : 2, dupText(text_));
          } else {
            ok = false;
          }
          break;
        case kwMap:
          ok = textToken(v);
          if (ok) qpfSetTextureMap(tx, dupText(v == kQppWord ? p_->token : std::string(qppTokenString(p_, v))));
          break;
        default: break;
      }
      if (!ok) {
        syntaxError(kqpfSkipBrace, "texture");
        continue;
      }
      if (next() != '}') syntaxError(kqpfSkipBrace, "texture elemet closing {");
    }
    // The add gives back the texture the file holds. If that is another one, the file did not take
    // tx, and it is freed here. Ramps and materials follow the same pattern.
    if (qpfAddTexture(file_, tx) != tx) qpfFreeTexture(tx);
  }

  void readRamp() {
    qpfRamp* r = qpfCreateRamp();
    int t = recordAttributes(&r->name, &r->special, "ramp");
    if (!opensBody(t, "RAMP", "RAMP")) {
      qpfFreeRamp(r);
      return;
    }
    while ((t = bodyToken("RAMP")) != kBodyEnd) {
      float v[6];
      if (t == kwData) {
        if (braced(v, 6, true) == 1) {
          // DATA has six numbers, three per colour, so the fourth component of each is carried
          // over from the record.
          const float first[4] = {v[0], v[1], v[2], r->first[3]};
          const float second[4] = {v[3], v[4], v[5], r->second[3]};
          qpfSetRampColours(r, first, second);
        }
        continue;
      }
      // note: this skip takes the ramp's closing brace too.
      syntaxError(kqpfSkipBrace, "ramp");
      // Reading on would take tokens that follow the ramp for its body. The ramp is still added
      // with the data it has.
      break;
    }
    if (qpfAddRamp(file_, r) != r) qpfFreeRamp(r);
  }

  void readMaterial() {
    qpfMaterial* m = qpfCreateMaterial();
    int t = recordAttributes(&m->name, &m->special, "material");
    if (!opensBody(t, "MATERIAL", "MATERIAL")) {
      qpfFreeMaterial(m);
      return;
    }
    while ((t = bodyToken("MATERIAL")) != kBodyEnd) {
      float v[4];
      switch (t) {
        case kwAmbient:
        case kwDiffuse:
        case kwEmissive:
        case kwOpacity:
          if (braced(v, 3, true) == 1) {
            float* slot = t == kwAmbient ? m->ambient : t == kwDiffuse ? m->diffuse : t == kwEmissive ? m->emissive : m->opacity;
            // Three of the four components are written; the fourth keeps the value it was created
            // with.
            std::memcpy(slot, v, 3 * sizeof(float));
          }
          break;
        case kwSpecular:
          // Unlike the other colours, SPECULAR gives all four components in the file.
          if (braced(v, 4, true) == 1) std::memcpy(m->specular, v, sizeof v);
          break;
        case kwTexture: {
          if (!expect('{')) {
            syntaxError(kqpfSkipToken, "material texture");
            break;
          }
          int u = next();
          if (u == kwDefault)
            qpfSetMaterialTexture(m, 1, nullptr);
          else if (u == kwNone)
            qpfSetMaterialTexture(m, 0, nullptr);
          else if (textToken(u))
            qpfSetMaterialTexture(m, 2, dupText(u == kQppWord ? p_->token : std::string(qppTokenString(p_, u))));
          // Tokens that matched none of the three branches above, such as a bracket, set nothing
          // and are reported here.
          if (!textToken(u) && u != kwDefault && u != kwNone) {
            syntaxError(kqpfSkipBrace, " closing }");
            break;
          }
          if (!expect('}')) syntaxError(kqpfSkipBrace, " closing }");
          break;
        }
        case kwRamp:
          if (!expect('{')) {
            syntaxError(kqpfSkipToken, "material ramp");
            break;
          }
          if (!anyText()) {
            syntaxError(kqpfSkipBrace, " closing }");
            break;
          }
          // Stored before the closing brace is checked, so a missing brace is an error but does
          // not lose the ramp name.
          qpfSetMaterialRamp(m, dupText(text_));
          if (!expect('}')) syntaxError(kqpfSkipBrace, " closing }");
          break;
        case kwEnvironment: {
          int u = next();
          if (u != '{') {
            // The item is read on after the report.
            pushBack(u);
            syntaxError(kqpfSkipNothing, "material environment");
          }
          u = next();
          // STANDARD must be followed by a text, which is stored with kind 1; NONE is stored as
          // kind 0.
          if (u == kwNone) {
            qpfSetMaterialEnvironment(m, 0, nullptr);
          } else if (u == kwStandard && anyText()) {
            qpfSetMaterialEnvironment(m, 1, dupText(text_));
          } else {
            syntaxError(kqpfSkipBrace, "material environment");
            break;
          }
          if (!expect('}')) syntaxError(kqpfSkipBrace, "material environment");
          break;
        }
        default: syntaxError(kqpfSkipToken, "material"); break;
      }
    }
    if (qpfAddMaterial(file_, m) != m) qpfFreeMaterial(m);
  }

  qpfFile* file_;
  qppParser* p_;
  // Shared by anyText and the methods built on it; holds the last text read.
  std::string text_;
  int errors_ = 0;
  std::int64_t counts_[kqpfCountSlots] = {};  // geometry counts by slot, objects on
  // Raised by an object without LODs, a LOD without patches, a patch without geometry, a
  // degenerate geometry or an empty list in a mesh. Once set it stays set for the read.
  bool pruneNeeded_ = false;
  bool eofReported_ = false;
};

Reader* gCurrent = nullptr;  // the reader of the file being read (not re-entrant)

}  // namespace

int qpfV2ReadFileBody(qpfFile* file) { return qpfV2ReadFileBodyCounted(file, nullptr, nullptr); }

int qpfV2ReadFileBodyCounted(qpfFile* file, std::int64_t* geometryCounts, bool* counted) {
  // Cleared first, so that the early error returns below leave the caller with false.
  if (counted != nullptr) *counted = false;
  if (file == nullptr) return qpgNullPointer("qpfV2ReadFileBody");
  if (file->parser == nullptr) {
    // Opened on the first read and kept on the record afterwards. The Reader copies this pointer,
    // so it has to exist before the Reader is made.
    file->parser = qppOpenFile(qpfGetFileName(file), file->stream, kQppEscapes | kQppJoinStrings, kWhite, kWordStart,
                               kWordEnd, 0, keywordTable());
    if (file->parser == nullptr) {
      qpgSetLastError(kErrFormat);
      if (qpgErrorsOn()) qpgError("Failed to initialise file [%s]\n", qpfGetFileName(file));
      return -1;
    }
    file->closeParser = closeFileParser;
  }
  // Noted before reading, since the counts cover what this call adds: with objects already on the
  // record they would fall short of the file's total.
  const bool hadObjects = file->firstObject != nullptr;
  // note: the stream is read ahead only while the body is read; it is the
  // record's again (and may be closed) once this returns.
  qppReadAhead(file->parser);
  Reader reader(file);
  // The previous reader is saved and put back, so gCurrent does not point at this local object
  // once the function has returned.
  Reader* outer = gCurrent;
  gCurrent = &reader;
  reader.readBody();
  gCurrent = outer;
  qppFinishReading(file->parser);
  if (geometryCounts != nullptr) std::memcpy(geometryCounts, reader.counts(), sizeof(std::int64_t) * kqpfCountSlots);
  // True tells the caller that the counts describe the whole record and that nothing in it awaits
  // pruning. Syntax errors do not clear it; they show in the return value.
  if (counted != nullptr) *counted = !hadObjects && !reader.pruneNeeded();
  // Records read before and after an error stay on the file even when the result is -1.
  return reader.errors() == 0 ? 0 : -1;
}

void qpfV2SyntaxError(qpfFile* file, int mode, const char* section) {
  if (file == nullptr || file->parser == nullptr) {
    qpgNullPointer("qpfV2SyntaxError");
    return;
  }
  // During a read the running reader takes the report, so the error enters its count and makes
  // that read return -1.
  if (gCurrent != nullptr) {
    gCurrent->syntaxError(mode, section);
    return;
  }
  // Outside a read a temporary reader reports and skips on the file's tokenizer. Its error count
  // is lost with it, but the last-error code stays set.
  Reader reader(file);
  reader.syntaxError(mode, section);
}
