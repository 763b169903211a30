// Substitution patterns of the edit tool: splitting, classification and the
// three rewrites over a file record.
#include "tools/tledtsub.h"

#include <cstring>
#include <memory>
#include <string>

#include "pfile/pfmodel.h"
#include "util/flname.h"
#include "util/pgeneral.h"

namespace {

[[noreturn]] void usage(const char* text) { qpgFatal("%sOption -h gives further help\n", text); }

// The next separator from `at`, not counting one right after a backslash.
char* findSeparator(char* at, char separator) {
  // A backslash keeps a separator inside the text but is not removed: "/a\/b/c/" gives the from
  // text "a\/b". The character before the starting point is not looked at, so a separator right
  // there ends an empty text.
  for (char* c = at; *c != '\0'; ++c) {
    if (*c == separator && (c == at || c[-1] != '\\')) return c;
  }
  return nullptr;
}

// Calls each on the patches of every LOD of every object. The next patch is fetched after the call
// returns, so the callback may change a patch but must not free or unlink it.
template <class Each>
void eachPatch(qpfFile* file, Each each) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    for (qpfLOD* lod = qpfGetFrstLOD(o); lod != nullptr; lod = qpfGetNextLOD(lod))
      for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) each(p);
}

// A named material selected by a library pattern gets its new library part.
void substituteLibraryName(char** name, const qtlEdtSubstitute* pattern) {
  if (*name == nullptr) return;
  const std::string text = *name;
  const std::size_t colon = text.rfind(':');
  bool selected = false;
  if (pattern->matchKind == kQtlMatchAll) {
    selected = true;
  } else if (pattern->matchKind == kQtlMatchEmpty) {
    // A leading colon counts as an empty library part, just like a name without a colon.
    selected = colon == std::string::npos || colon == 0;
  } else if (pattern->matchKind == kQtlMatchNamed && pattern->fromText != nullptr) {
    // The colon after the prefix is required, so "wood" selects "wood:oak" but not "woods:oak".
    const std::size_t n = std::strlen(pattern->fromText);
    selected = text.compare(0, n, pattern->fromText) == 0 && text.size() > n && text[n] == ':';
  }
  if (!selected) return;
  // The part after the last colon is kept, so "wood:oak" keeps "oak"; a name without a colon is
  // kept whole.
  const std::string own = colon == std::string::npos ? text : text.substr(colon + 1);
  char* composed = qpfComposeMaterialName(nullptr, pattern->toText, own.c_str());
  qpfFreeName(*name);
  *name = composed;
}

// The pattern's match kind and a surface's material kind share one numbering, so they compare
// directly. Kind 1 is a named material and has to agree in its name as well.
bool matches(const qtlEdtSubstitute* pattern, std::int32_t kind, const char* name) {
  if (pattern->matchKind == kQtlMatchAll) return true;
  if (pattern->matchKind != kind) return false;
  return kind != 1 || qpfCmpName(pattern->fromText, name) == 0;
}

}  // namespace

// Cuts the pattern at its separators and appends the result, so the list keeps the order of the
// calls. The first character is the separator, whatever it is: ",a,b," gives "a" and "b". Text
// after the third separator is ignored. fromText and toText point into the node's own text, so
// that string must not be reassigned while they are in use.
qtlEdtSubstitute* qtlEdtGetSubstitue(qtlEdtSubstitute** list, const char* pattern) {
  // note: held by a unique_ptr until it is in the list, so that a usage
  // error leaves nothing behind.
  auto owned = std::make_unique<qtlEdtSubstitute>();
  qtlEdtSubstitute* s = owned.get();
  s->text = pattern != nullptr ? pattern : "";
  char* base = s->text.data();
  const char separator = base[0];
  // An empty or null pattern has no separator to look for and ends in the same usage error as a
  // missing second one.
  char* second = separator != '\0' ? findSeparator(base + 1, separator) : nullptr;
  if (second == nullptr) usage("Bad substitute pattern (bad second '/')\n");
  *second = '\0';
  char* third = findSeparator(second + 1, separator);
  if (third == nullptr) usage("Bad substitute pattern (bad third '/')\n");
  *third = '\0';
  s->fromText = base + 1;
  s->toText = second + 1;
  qtlEdtSubstitute** tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = owned.release();
  return s;
}

qtlEdtSubstitute* qtlEdtGetPathSubstitute(qtlEdtSubstitute** list, const char* pattern, int pathFlag) {
  qtlEdtSubstitute* s = qtlEdtGetSubstitue(list, pattern);
  if (s->fromText[0] == '\0') {
    s->matchKind = kQtlMatchEmpty;
    s->fromText = nullptr;
  } else if (std::strcmp(s->fromText, "*") == 0) {
    s->matchKind = kQtlMatchAll;
    s->fromText = nullptr;
  } else {
    s->matchKind = kQtlMatchNamed;
    std::size_t n = std::strlen(s->fromText);
    // The text is not empty here, so n - 1 is a valid index. With "/maps/new/" the four letters
    // move to places 0 to 3, the slash goes to place 4, and the terminator at place 5 stays,
    // giving "maps/".
    if (pathFlag != 0 && s->fromText[n - 1] != '/') {
      // note: the text moves one place to the left, over the first
      // separator, to make room for the "/".
      char* from = const_cast<char*>(s->fromText);
      std::memmove(from - 1, from, n);
      from[n - 1] = '/';
      s->fromText = from - 1;
    }
  }
  if (s->toText[0] == '\0') {
    s->toText = nullptr;
  } else if (std::strcmp(s->toText, "*") == 0) {
    usage("Cannot substitute to /*/\n");
  }
  return s;
}

// Sets both what to match and what to put in its place. In sides, bit 1 is the front and bit 2 the
// back. fromText survives only for a named match and toText only for new kind 1; otherwise they
// are null and the kind alone decides.
qtlEdtSubstitute* qtlEdtGetMaterialSubstitute(qtlEdtSubstitute** list, const char* pattern, int sides) {
  qtlEdtSubstitute* s = qtlEdtGetSubstitue(list, pattern);
  const std::string from = s->fromText;
  const std::string to = s->toText;
  if (from.empty()) {
    s->matchKind = kQtlMatchEmpty;
  } else if (from == "*") {
    s->matchKind = kQtlMatchAll;
  } else if (from == "DEFAULT") {
    s->matchKind = kQtlMatchDefault;
  } else if (from == "F_MATERIAL" || from == "B_MATERIAL") {
    usage("Cannot substitute from material /F_MATERIAL/or /B_MATERIAL/\n");
  } else {
    s->matchKind = kQtlMatchNamed;
  }
  if (s->matchKind != kQtlMatchNamed) s->fromText = nullptr;
  if (to == "*") usage("Cannot substitute to material /*/\n");
  if (to == "DEFAULT") s->newKind = 2;
  else if (to == "F_MATERIAL") s->newKind = 3;
  else if (to == "B_MATERIAL") s->newKind = kQtlNewBack;
  else if (to.empty()) s->newKind = 0;
  else s->newKind = 1;
  if (s->newKind != 1) s->toText = nullptr;
  // With sides 3 both tests apply, so neither keyword is accepted when front and back are changed
  // together.
  if ((sides & 1) && s->newKind == 3) usage("Cannot substitute /F_MATERIAL/ on a front surface\n");
  if ((sides & 2) && s->newKind == kQtlNewBack) usage("Cannot substitute /B_MATERIAL/ on a back surface\n");
  return s;
}

void qtlEdtFreeSubstitutes(qtlEdtSubstitute** list) {
  while (*list != nullptr) {
    qtlEdtSubstitute* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

void qtlEdtSubstitutePath(qpfFile* file, const qtlEdtSubstitute* pattern) {
  if (file == nullptr || pattern == nullptr) return;
  for (qpfTexture* t = qpfGetFrstTexture(file); t != nullptr; t = qpfGetNextTexture(t)) {
    const char* map = qpfGetTextureMap(t);
    if (map == nullptr) continue;
    std::string directory, base, extension;
    qflNameSplit(map, &directory, &base, &extension);
    // The directory has to match exactly, with no prefix matching: a pattern for "maps/" leaves
    // "maps/old/" alone.
    bool selected = pattern->matchKind == kQtlMatchAll || (pattern->matchKind == kQtlMatchEmpty && directory.empty()) ||
                    (pattern->matchKind == kQtlMatchNamed && pattern->fromText != nullptr && directory == pattern->fromText);
    if (!selected) continue;
    std::string composed = qflComposeName(pattern->toText, base.c_str(), extension.c_str());
    qpfSetTextureMap(t, qpfDupName(composed.c_str()));
  }
}

void qtlEdtSubstituteLibrary(qpfFile* file, const qtlEdtSubstitute* pattern) {
  if (file == nullptr || pattern == nullptr) return;
  eachPatch(file, [&](qpfPatch* p) {
    // Other kinds carry no library part to change. A back of kind 3 follows its front and so shows
    // the new name without being touched.
    if (p->frontKind == 1) substituteLibraryName(&p->frontName, pattern);
    if (p->backKind == 1) substituteLibraryName(&p->backName, pattern);
  });
}

void qtlEdtSubstituteMaterial(qpfFile* file, const qtlEdtSubstitute* pattern, int sides) {
  if (file == nullptr || pattern == nullptr) return;
  eachPatch(file, [&](qpfPatch* p) {
    if ((sides & 1) && pattern->newKind != 3 && matches(pattern, p->frontKind, p->frontName)) {
      if (pattern->newKind == kQtlNewBack) {
        // A back of kind 3 already takes its material from the front, so there is nothing to copy.
        if (p->backKind != 3) qpfSetSurfaceF_Material(p, p->backKind, qpfDupName(p->backName));
      } else {
        // A back that follows the front would change along with it. When the front alone is
        // edited, the back first receives the old front material: with front "wood" and
        // "/wood/oak/", the back becomes "wood" before the front becomes "oak".
        if (!(sides & 2) && p->backKind == 3) qpfSetSurfaceB_Material(p, p->frontKind, qpfDupName(p->frontName));
        qpfSetSurfaceF_Material(p, pattern->newKind, qpfDupName(pattern->toText));
      }
    }
    // This runs after the front was changed. A back of kind 3 is also matched through the front's
    // present material; if the front has just gone from "wood" to "oak", a "wood" pattern no
    // longer matches and the back simply keeps following.
    if ((sides & 2) && pattern->newKind != kQtlNewBack &&
        (matches(pattern, p->backKind, p->backName) || (p->backKind == 3 && matches(pattern, p->frontKind, p->frontName))))
      qpfSetSurfaceB_Material(p, pattern->newKind, qpfDupName(pattern->toText));
  });
}
