// Scanner of the grammar-driven version-2 text reader: the lexical rules of
// the text format as a table in priority order. At each place the longest
// match wins and, on equal length, the earlier rule: ".5" is a name (the name
// rule stands before the real rule), "2D_TEXTURE" and "m" are keywords.
//
// Order of calls: make the scanner on the text after the magic, then call
// next until it gives kQgrEof. Ownership: the scanner borrows the text; a
// token owns its text. Limits: a name or number of more than
// kQgrMaxTokenText characters gives kQgrTooLong (its report is printed);
// quoted strings and comments have no limit. Comments and quoted strings
// that run to the end of the text end there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kQgrMaxTokenText = 200;

// Token kinds: 0 the end, 1-255 a character of its own, then the keywords
// (in the order of kQgrKeywords), then the value tokens.
enum : int {
  kQgrEof = 0,
  kQgrKeywordBase = 256,
};

// The keyword texts, compared with case; the token of keyword i is
// kQgrKeywordBase + i. "m" and "MM" are one token, as are PATCH and GEOGROUP.
extern const char* const kQgrKeywords[];
extern const int kQgrKeywordCount;

// Keyword tokens by name (used by the parser).
enum QgrKeyword : int {
  kgr2DTexture = kQgrKeywordBase, kgrAdd, kgrAlpha, kgrAmbient, kgrAuto, kgrBackface, kgrBbox, kgrBicubic,
  kgrBilinear, kgrBitmap, kgrBitslice, kgrBlend, kgrBlendCut, kgrBoundary, kgrBMaterial, kgrClamp, kgrComment,
  kgrConnectionList, kgrCut, kgrData, kgrDate, kgrDecal, kgrDefault, kgrDetail, kgrDiceU, kgrDiceV, kgrDiffuse,
  kgrDistance, kgrDotted, kgrDouble, kgrDrawmode, kgrEmissive, kgrFaceted, kgrFiletype, kgrFilled, kgrFont,
  kgrFrontface, kgrFMaterial, kgrGeometry, kgrGlobal, kgrHeader, kgrInch, kgrLine, kgrLocal, kgrLod, kgrLock,
  kgrMagnify, kgrMap, kgrMaterial, kgrMinify, kgrMipMapBilinear, kgrMipMapLinear, kgrMipMapPointSampled,
  kgrMipMapQuadlinear, kgrMipMapTrilinear, kgrMetre, kgrModulate, kgrName, kgrNone, kgrNormal, kgrNormals,
  kgrObject, kgrOff, kgrOn, kgrOpacity, kgrOrientation, kgrOverlay, kgrPatch, kgrPcount, kgrPlane, kgrPmesh,
  kgrPointlist, kgrPointSampled, kgrPolygon, kgrPolygonal2D, kgrPolygonal3D, kgrPolystrip, kgrPrecision, kgrQuick,
  kgrRamp, kgrReference, kgrRepeat, kgrRgb, kgrScale, kgrScope, kgrSelect, kgrSharpen, kgrSingle, kgrSize, kgrSnap,
  kgrSpecial, kgrSpecular, kgrSphere, kgrSpherelist, kgrString, kgrStripList, kgrText, kgrTexture, kgrThickness,
  kgrTime, kgrTransition, kgrTrilinear, kgrTristrip, kgrTwofaced, kgrUnderlay, kgrUnit, kgrVector, kgrVersion,
  kgrVertex, kgrVertexPool, kgrWireframe, kgrWrap, kgrWrapU, kgrWrapV,
  kgrKeywordEnd,
  kQgrName = kgrKeywordEnd,  // a name, with its text
  kQgrQuoted,                // a quoted string, its bytes (may hold NUL)
  kQgrFloat,                 // a real
  kQgrInt,                   // an integer
  kQgrTooLong,               // a name or number over the limit (reported)
};

inline bool qgrIsKeyword(int kind) { return kind >= kQgrKeywordBase && kind < kgrKeywordEnd; }

struct qgrToken {
  int kind = kQgrEof;
  std::string text;     // the token's text (a quoted string's bytes)
  double value = 0;     // a number's value
  std::int32_t line = 1;  // line of the token's first character
};

class qgrV2Scanner {
 public:
  explicit qgrV2Scanner(std::string_view text) : text_(text) {}

  // Reads the next token into *token; gives its kind.
  int next(qgrToken* token);

  // Skips raw text up to the "}" that closes `depth` open braces, or up to
  // a ")" (with `paren`), passing quoted strings whole; line feeds counted.
  // False when the text ends first.
  bool skipBraces(int depth);
  bool skipToParen();

  std::int32_t line() const { return line_; }

 private:
  int get() { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1; }
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
  }
  bool skipIgnored();   // blanks and comments; false at the end
  void quoted(std::string* bytes);
  void escape(std::string* bytes);
  void skipQuoted();
  std::size_t nameLength() const;
  std::size_t realLength() const;
  std::size_t integerLength() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::int32_t line_ = 1;
};
