// sqo texture-map list: a byte scan for VISUAL entries and their GEOMETRY,
// F_TEXTURE and B_TEXTURE strings, and the texture choice of version-1
// materials.
#include "convert/pftexmap.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pfile/pfmodel.h"
#include "util/pgeneral.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The position just after the first `word` in [from, end), or none.
std::size_t findAfter(std::string_view text, std::string_view word, std::size_t from, std::size_t end) {
  if (from >= end) return kNone;
  std::size_t at = text.substr(0, end).find(word, from);
  return at == kNone ? kNone : at + word.size();
}

char* dupOrNone(std::string_view text) {
  if (text.empty()) return nullptr;
  auto* copy = static_cast<char*>(qpgMalloc(text.size() + 1, "qpfReadTextureMapEntry"));
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The quoted string after `word` inside the entry [start, end): empty when
// the word is missing, or when no whole quoted string follows it. The
// string itself may run past the entry's closing brace, as it is read up to
// its own closing quote.
// note: the last quote of the text is known, so an opening quote with no
// closing one after it is found out at once, not by a scan to the end for
// every entry.
std::string_view quotedAfter(std::string_view text, std::string_view word, std::size_t start, std::size_t end,
                             std::size_t lastQuote) {
  std::size_t at = findAfter(text, word, start, end);
  if (at == kNone) return {};
  std::size_t open = text.find('"', at);
  if (open == kNone || lastQuote == kNone || open >= lastQuote) return {};  // end of file inside the name
  std::size_t close = text.find('"', open + 1);
  return text.substr(open + 1, close - open - 1);
}

// One entry [start, end): a node, or none when it has no geometry string.
qpfTextureMap* readEntry(std::string_view text, std::size_t start, std::size_t end, std::size_t lastQuote) {
  std::string_view geometry = quotedAfter(text, "GEOMETRY", start, end, lastQuote);
  if (geometry.empty()) return nullptr;
  std::string_view base = qpfTextureBaseName(geometry);
  if (base.empty()) return nullptr;
  auto* node = static_cast<qpfTextureMap*>(qpgCalloc(1, sizeof(qpfTextureMap), "qpfReadTextureMapEntry"));
  node->geometryName = dupOrNone(base);
  std::string_view front = quotedAfter(text, "F_TEXTURE", start, end, lastQuote);
  if (!front.empty()) {
    node->frontName = dupOrNone(qpfTextureBaseName(front));
    node->frontMap = dupOrNone(front);
  }
  std::string_view back = quotedAfter(text, "B_TEXTURE", start, end, lastQuote);
  if (!back.empty()) {
    node->backName = dupOrNone(qpfTextureBaseName(back));
    node->backMap = dupOrNone(back);
  }
  return node;
}

// A new texture named `name` with map `map`, added to the file; the name
// the file now holds it under.
void addTexture(qpfFile* file, std::string_view name, std::string_view map) {
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, dupOrNone(name));
  qpfSetTextureMap(t, dupOrNone(map));
  qpfTexture* held = qpfAddTexture(file, t);
  if (held != t) qpfFreeTexture(t);
}

void setTexture(qpfMaterial* m, std::string_view name) {
  qpfSetMaterialTexture(m, 2, dupOrNone(name));
}

}  // namespace

std::string_view qpfTextureBaseName(std::string_view path) {
  // note: '\' splits too, as names written on other systems carry it.
  std::size_t cut = path.find_last_of(":/\\");
  std::string_view rest = cut == kNone ? path : path.substr(cut + 1);
  std::size_t dot = rest.rfind('.');
  return dot == kNone ? rest : rest.substr(0, dot);
}

qpfTextureMap* qpfReadTextureMapText(std::string_view text) {
  qpfTextureMap* head = nullptr;
  qpfTextureMap* last = nullptr;
  const std::size_t size = text.size();
  const std::size_t lastQuote = text.rfind('"');
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = findAfter(text, "VISUAL", pos, size);
    if (start == kNone) break;
    // note: "TEXTURE" holds no brace, so the first of the two words to end
    // is a TEXTURE before the entry's first "}"; that brace ends the entry.
    // Each search stops there, which keeps the scan linear.
    std::size_t end = findAfter(text, "}", start, size);
    std::size_t texture = findAfter(text, "TEXTURE", start, end == kNone ? size : end);
    if (end == kNone) break;  // end of file before the entry ends
    if (texture == kNone) {
      pos = end;  // no texture named: the entry is skipped
      continue;
    }
    // note: every search of the entry stops at its end, and the scan goes on
    // from there whatever the entry held, so an entry without GEOMETRY never
    // swallows the next one.
    if (qpfTextureMap* node = readEntry(text, start, end, lastQuote)) {
      if (head == nullptr)
        head = node;
      else
        last->next = node;
      last = node;
    }
    pos = end;
  }
  return head;
}

qpfTextureMap* qpfReadTextureMapFile(const char* name) {
  if (name == nullptr) return nullptr;
  std::ifstream in(name, std::ios::binary);
  if (!in) return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return qpfReadTextureMapText(text);
}

void qpfFreeTextureMaps(qpfTextureMap* first) {
  while (first != nullptr) {
    qpfTextureMap* next = first->next;
    std::free(first->geometryName);
    std::free(first->frontName);
    std::free(first->frontMap);
    std::free(first->backName);
    std::free(first->backMap);
    std::free(first);
    first = next;
  }
}

void qpfPrintTextureMaps(const qpfTextureMap* first) {
  for (const qpfTextureMap* m = first; m != nullptr; m = m->next) {
    qpgPrint("Texture map file [%s] with %s front (map %s), %s back (map %s)\n", m->geometryName,
             m->frontName != nullptr ? m->frontName : "NO", m->frontMap != nullptr ? m->frontMap : "",
             m->backName != nullptr ? m->backName : "NO", m->backMap != nullptr ? m->backMap : "");
  }
}

void qpfApplyTextureMap(qpfFile* file, qpfMaterial* front, qpfMaterial* back, const char* defaultTexture) {
  if (file == nullptr || front == nullptr || back == nullptr) {
    qpgNullPointer("qpfApplyTextureMap");
    return;
  }
  std::string_view fileBase = qpfTextureBaseName(file->name != nullptr ? file->name : "");
  const qpfTextureMap* node = file->textureMaps;
  while (node != nullptr && fileBase != node->geometryName) node = node->next;

  std::string_view frontName, frontMap;
  if (node != nullptr && node->frontName != nullptr) {
    frontName = node->frontName;
    frontMap = node->frontMap;
  } else if (defaultTexture != nullptr && defaultTexture[0] != '\0') {
    // note: a default with a directory or drive is named by its base name,
    // as list entries are, so that no texture name holds a ':' that would
    // read as a library reference.
    frontMap = defaultTexture;
    frontName = qpfTextureBaseName(frontMap);
    if (frontName.empty()) frontName = frontMap;
  }
  if (!frontName.empty()) {
    addTexture(file, frontName, frontMap);
    setTexture(front, frontName);
  }
  if (node != nullptr && node->backName != nullptr) {
    addTexture(file, node->backName, node->backMap);
    setTexture(back, node->backName);
  } else if (!frontName.empty()) {
    setTexture(back, frontName);
  }
}
