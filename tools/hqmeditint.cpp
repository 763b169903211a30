// hqmedit's interactive editor: menus, lists, selection and the dialogs.
#include "tools/hqmeditint.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "pfile/pffile.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pframp.h"
#include "pfile/pfsurface.h"
#include "pfile/pftextur.h"
#include "tools/hqmedit.h"
#include "tools/linput.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// The edition's tool line alters this editor's wording and choices: the main menus of the kwl line
// offer no view letter, its texture edit dialog leaves out filter 0, and its level list shows no
// reference points.
bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// Every line of output made here goes through this printf-style call. KQT_PRINTF marks argument 1
// as the format and 2 as the first value. Nothing is flushed here, so a caller that reads input
// directly has to flush first.
void say(const char* format, ...) KQT_PRINTF(1, 2);
void say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(qtlConsoleOut(), format, args);
  va_end(args);
}

// Names in a file may be null, and passing null to %s is undefined, so each name is turned into
// printable text first.
const char* textOr(const char* text) { return text != nullptr ? text : ""; }
// The record setters are handed these heap copies and no caller here frees one afterwards, so each
// setter call needs a fresh copy rather than a pointer that a record already holds.
char* copyOf(const std::string& text) { return qpgStrdup(text.c_str(), "qtlEdtInteractive"); }
char* copyOf(const char* text) { return text != nullptr ? qpgStrdup(text, "qtlEdtInteractive") : nullptr; }
const char* fileName(const qpfFile* file) { return textOr(qpfGetFileName(file)); }
// Called as the last step of a dialog that altered the file. A dialog that was abandoned or
// refused returns before reaching it, so it does not by itself lead to the save question in
// qtlEdtInteractive.
void changed() { qtlEdtState.changed = 1; }

// The texts a texture's codes are shown with; a code outside a table (a
// file may hold any) is shown as its number.
constexpr const char* kMinify[] = {"Default",          "Point-sampled",     "Bilinear",
                                   "Trilinear",        "Mip map linear",    "Mip map bilinear",
                                   "Mip map triLinear", "Mip map quadlinear", "Mip map point-sampled"};
constexpr const char* kMagnify[] = {"Default", "Point-sampled", "Bilinear", "Trilinear", "Bi-cubic", "Sharpen"};
// The tables are indexed by the stored code, which starts at 0, while the alpha, wrap and detail
// dialogs count from 1. Answering 2 to the alpha prompt therefore stores 1, which is shown as
// "Cut".
constexpr const char* kAlpha[] = {"Blend", "Cut", "Blend-cut"};
constexpr const char* kWrap[] = {"Repeat", "Clamp", "Select"};
constexpr const char* kDetail[] = {"None", "Add", "Modulate"};

template <std::size_t N>
std::string codeName(const char* const (&names)[N], std::int32_t code) {
  // The sign test has to come before the cast, since a negative code would become a huge unsigned
  // value. With kAlpha, code 2 gives "Blend-cut" and code 3 gives the text "3".
  if (code >= 0 && static_cast<std::size_t>(code) < N) return names[code];
  return std::to_string(code);
}

// One code prompt of the texture dialogs ("[%c]" in `prompt`): the default
// is the current code plus `base` as a digit. A code outside the prompt's
// digits (a file may hold any) is shown as its number, and an empty answer
// keeps it. Gives the code, or nothing when abandoned.
std::optional<std::int32_t> promptCode(const char* prompt, const char* valid, char base, std::int32_t current) {
  // The range test is needed as well as strchr, because strchr converts its argument to char: code
  // 256 with base '0' would otherwise wrap round to '0' and look like a valid digit. With base '1'
  // and valid "123", code 2 becomes the default '3', and the answer '3' becomes 2 again.
  if (current >= 0 && current <= 9 && std::strchr(valid, base + current) != nullptr) {
    const int c = qtlPromptOption(prompt, valid, base + current);
    if (c == 0) return std::nullopt;
    return c - base;
  }
  // The number takes the place of the letter in the prompt, so "[%c]" with code 12 reads "[12]".
  // The prompt must contain "%c", as replace throws when the search finds nothing.
  std::string shown = prompt;
  shown.replace(shown.find("%c"), 2, std::to_string(current));
  constexpr int kKeep = 1;  // no prompt's letter: an empty answer
  const int c = qtlPromptOption(shown.c_str(), valid, kKeep);
  if (c == 0) return std::nullopt;
  return c == kKeep ? current : c - base;
}

// --- families of named records -------------------------------------------

struct MaterialFamily {
  using Record = qpfMaterial;
  // The family structs give the templates below one common set of names, so listing, selecting,
  // naming and deleting are written once for the three record types. The word is what prompts and
  // messages call the record. A further family would have to supply the same members.
  static constexpr const char* word = "material";
  static Record* first(const qpfFile* f) { return qpfGetFrstMaterial(f); }
  static Record* next(const Record* r) { return qpfGetNextMaterial(r); }
  static const char* name(const Record* r) { return qpfGetMaterialName(r); }
  static Record* find(const qpfFile* f, const char* n) { return qpfFindMaterial(f, n); }
};
struct RampFamily {
  using Record = qpfRamp;
  static constexpr const char* word = "ramp";
  static Record* first(const qpfFile* f) { return qpfGetFrstRamp(f); }
  static Record* next(const Record* r) { return qpfGetNextRamp(r); }
  static const char* name(const Record* r) { return qpfGetRampName(r); }
  static Record* find(const qpfFile* f, const char* n) { return qpfFindRamp(f, n); }
};
struct TextureFamily {
  using Record = qpfTexture;
  static constexpr const char* word = "texture";
  static Record* first(const qpfFile* f) { return qpfGetFrstTexture(f); }
  static Record* next(const Record* r) { return qpfGetNextTexture(r); }
  static const char* name(const Record* r) { return qpfGetTextureName(r); }
  static Record* find(const qpfFile* f, const char* n) { return qpfFindTexture(f, n); }
};

// Prints the records numbered from 1 in file order and gives their count. The number is just a
// position in the walk and is stored nowhere, so it shifts when a record is added or removed.
template <class F>
std::int32_t listFamily(const qpfFile* file) {
  say("\n");
  std::int32_t n = 0;
  for (typename F::Record* r = F::first(file); r != nullptr; r = F::next(r)) {
    ++n;
    say("%2ld [%s]\n", static_cast<long>(n), textOr(F::name(r)));
  }
  if (n == 0) say("(none defined)\n");
  return n;
}

// Asks until a record is chosen; null means that the family is empty or the answer was. The list
// is printed at the start of each round, so it also follows a failed answer.
template <class F>
typename F::Record* promptFamily(qpfFile* file, const char* purpose) {
  for (;;) {
    if (listFamily<F>(file) == 0) return nullptr;
    say("\nEnter %s name or number %s(? for list) : ", F::word, purpose);
    const std::optional<std::string> answer = qtlPromptString();
    if (!answer) return nullptr;
    // The name is tried before "?" and before the number. A record named "3" is therefore found by
    // that name even when another record stands third in the list.
    if (typename F::Record* r = F::find(file, answer->c_str())) return r;
    if ((*answer)[0] == '?') {
      (void)listFamily<F>(file);
      continue;
    }
    // A positive number is looked up by walking in the same order as listFamily. With three
    // records, 7 runs off the end and gets the message that mentions the number; an answer that
    // reads as zero or less gets the plain one.
    const std::int32_t number = qtlReadLong(answer->c_str());
    if (number > 0) {
      std::int32_t n = 0;
      for (typename F::Record* r = F::first(file); r != nullptr; r = F::next(r))
        if (++n == number) return r;
      say("\nFailed to find a %s called [%s] and invalid %s number\n", F::word, answer->c_str(), F::word);
    } else {
      say("\nFailed to find a %s called [%s] in the file.\n", F::word, answer->c_str());
    }
  }
}

// The name of a new record: asked until it is no "?"; none when the answer
// is empty, or (after its message) when the file already has the name.
template <class F>
std::optional<std::string> newName(qpfFile* file) {
  for (;;) {
    say("\nEnter New %s name (? for list) : ", F::word);
    std::optional<std::string> answer = qtlPromptString();
    if (!answer) return std::nullopt;
    // This test comes before the lookup, so text starting with "?" is a request for the list and
    // cannot become the name of a new record.
    if ((*answer)[0] == '?') {
      (void)listFamily<F>(file);
      continue;
    }
    if (F::find(file, answer->c_str()) != nullptr) {
      say("\nA %s called [%s] already exists in the file.\n", F::word, answer->c_str());
      return std::nullopt;
    }
    return answer;
  }
}

// A rename typed in an edit dialog: none keeps the name. A name that another
// record of the file has is refused with the create dialog's line (and
// *refused set), so that no two records share a name.
template <class F>
std::optional<std::string> renameTo(qpfFile* file, const typename F::Record* chosen, bool* refused) {
  say("\nEnter %s name [%s] : ", F::word, textOr(F::name(chosen)));
  std::optional<std::string> answer = qtlPromptString();
  *refused = false;
  // An empty answer is no refusal: the caller gets no name and carries on with the old one. Typing
  // the record's own name again is accepted too, because the lookup then finds the chosen record
  // itself.
  if (!answer) return std::nullopt;
  const typename F::Record* other = F::find(file, answer->c_str());
  if (other != nullptr && other != chosen) {
    say("\nA %s called [%s] already exists in the file.\n", F::word, answer->c_str());
    *refused = true;
  }
  // The typed name is returned even when it was refused, so callers have to test the flag before
  // they use the result.
  return answer;
}

// --- materials --------------------------------------------------------------

// Texture, ramp and colours of a material; false when the user abandoned.
bool askMaterialFields(qpfMaterial* m) {
  // Answers are written straight into the material as they are given, and an abandoned dialog
  // leaves the earlier ones in place. Callers must therefore pass a material that they can throw
  // away, not one that belongs to the file.
  for (;;) {
    // Kind 1 is the default texture and 0 is none; any other value counts as named, which is
    // stored below as 2.
    const int def = m->textureKind == 1 ? 'd' : m->textureKind == 0 ? 'n' : 'm';
    const int c = qtlPromptOption("Enter texture type ((N)one, (D)efault, Na(m)ed) [%c] ? ", "ndm", def);
    if (c == 0) return false;
    if (c == 'n') {
      (void)qpfSetMaterialTexture(m, 0, nullptr);
      break;
    }
    if (c == 'd') {
      (void)qpfSetMaterialTexture(m, 1, nullptr);
      break;
    }
    say("Enter texture name [%s] : ", textOr(m->textureName));
    const std::optional<std::string> answer = qtlPromptString();
    if (answer) {
      (void)qpfSetMaterialTexture(m, 2, copyOf(*answer));
      break;
    }
    // An empty answer keeps the current name, but the kind still has to be set, as the material
    // may have been of another kind. The name is duplicated first, because the setter is given
    // text of its own and not the pointer the material holds. Without an old name the loop goes
    // back to the kind question.
    if (m->textureName != nullptr) {
      (void)qpfSetMaterialTexture(m, 2, copyOf(m->textureName));
      break;
    }
    say("Must enter a texture name!\n");
  }
  // A ramp has no separate kind: a null name means no ramp. Answering y with an empty name leaves
  // the ramp as it was, and answering n clears it.
  const int ramp = qtlPromptOption("Ramp Present (yn) [%c] ? ", "yn", m->rampName != nullptr ? 'y' : 'n');
  if (ramp == 0) return false;
  if (ramp == 'y') {
    say("Enter ramp name [%s] : ", textOr(m->rampName));
    if (const std::optional<std::string> answer = qtlPromptString()) (void)qpfSetMaterialRamp(m, copyOf(*answer));
  } else {
    (void)qpfSetMaterialRamp(m, nullptr);
  }
  // Pairs a prompt with the array that its three %g values come from and that the answer is
  // written back to. The colours are in two groups because the specular power, kept in the fourth
  // specular element, is asked between them.
  struct Colour {
    const char* prompt;
    float* rgba;
  };
  const Colour first[] = {{"Enter ambient colour (R,G,B) [%g,%g,%g] : ", m->ambient},
                          {"Enter diffuse colour (R,G,B) [%g,%g,%g] : ", m->diffuse},
                          {"Enter specular colour (R,G,B) [%g,%g,%g] : ", m->specular}};
  for (const Colour& c : first) {
    say(c.prompt, c.rgba[0], c.rgba[1], c.rgba[2]);
    if (qtlPromptColour(c.rgba) == 0) return false;
  }
  say("Enter specular power (P) [%g] : ", m->specular[3]);
  if (qtlPromptPower(&m->specular[3]) == 0) return false;
  const Colour last[] = {{"Enter emissive colour (R,G,B) [%g,%g,%g] : ", m->emissive},
                         {"Enter opacity (R,G,B) [%g,%g,%g] : ", m->opacity}};
  for (const Colour& c : last) {
    say(c.prompt, c.rgba[0], c.rgba[1], c.rgba[2]);
    if (qtlPromptColour(c.rgba) == 0) return false;
  }
  return true;
}

void createMaterial(qpfFile* file) {
  const std::optional<std::string> name = newName<MaterialFamily>(file);
  if (!name) return;
  // The new material stays outside the file until the dialog is complete. Up to that point this
  // function owns it and frees it when the user gives up or when qpfAddMaterial gives back
  // anything but the same pointer.
  qpfMaterial* m = qpfCreateMaterial();
  (void)qpfSetMaterialName(m, copyOf(*name));
  if (!askMaterialFields(m)) {
    (void)qpfFreeMaterial(m);
    return;
  }
  if (qpfAddMaterial(file, m) != m) {
    (void)qpfFreeMaterial(m);
    return;
  }
  say("\nNew material [%s] is complete and added to file [%s]\n", name->c_str(), fileName(file));
  changed();
}

// The questions are answered on a scratch copy, so giving up at any of them leaves the file's
// material untouched. The rename is asked first and a refusal ends the dialog before anything is
// allocated.
void editMaterial(qpfFile* file) {
  qpfMaterial* chosen = qtlEdtPromptMaterial(file, "to edit ");
  if (chosen == nullptr) return;
  bool refused = false;
  const std::optional<std::string> rename = renameTo<MaterialFamily>(file, chosen, &refused);
  if (refused) return;
  qpfMaterial* scratch = qpfCreateMaterial();
  (void)qpfCpyMaterial(scratch, chosen);
  if (!askMaterialFields(scratch)) {
    (void)qpfFreeMaterial(scratch);
    return;
  }
  // note: the copy back keeps the chosen record's place, its index entry and
  // its special data; a new name goes through the renaming setter.
  qpfString* special = chosen->special;
  // Detached so that the copy finds no special data on the chosen record; the saved pointer is put
  // back straight after.
  chosen->special = nullptr;
  (void)qpfCpyMaterial(chosen, scratch);
  chosen->special = special;
  (void)qpfFreeMaterial(scratch);
  if (rename) (void)qpfSetMaterialName(chosen, copyOf(*rename));
  say("\nEdits to material [%s] have been added to file [%s]\n", textOr(qpfGetMaterialName(chosen)), fileName(file));
  changed();
}

// --- ramps --------------------------------------------------------------------

bool askRampColours(float first[4], float second[4]) {
  // Both arrays are changed in place, and the first may already hold a new colour when the second
  // question is abandoned. The callers pass local copies and store them after a true result.
  say("Enter colour for point 0 (R,G,B) [%g,%g,%g] : ", first[0], first[1], first[2]);
  if (qtlPromptColour(first) == 0) return false;
  say("Enter colour for point 1 (R,G,B) [%g,%g,%g] : ", second[0], second[1], second[2]);
  return qtlPromptColour(second) != 0;
}

void createRamp(qpfFile* file) {
  const std::optional<std::string> name = newName<RampFamily>(file);
  if (!name) return;
  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, copyOf(*name));
  float first[4], second[4];
  // A fresh ramp's own colours serve as the defaults shown in the two prompts.
  qpfGetRampColours(r, first, second);
  if (!askRampColours(first, second)) {
    (void)qpfFreeRamp(r);
    return;
  }
  qpfSetRampColours(r, first, second);
  if (qpfAddRamp(file, r) != r) {
    (void)qpfFreeRamp(r);
    return;
  }
  say("\nNew ramp [%s] is complete and added to file [%s]\n", name->c_str(), fileName(file));
  changed();
}

// Unlike a material, an edited ramp is replaced: a new record is built from the answers, the old
// one is freed and the new one is added. Pointers to the old ramp are no longer valid after that.
void editRamp(qpfFile* file) {
  qpfRamp* chosen = qtlEdtPromptRamp(file, "to edit ");
  if (chosen == nullptr) return;
  bool refused = false;
  const std::optional<std::string> rename = renameTo<RampFamily>(file, chosen, &refused);
  if (refused) return;
  float first[4], second[4];
  qpfGetRampColours(chosen, first, second);
  if (!askRampColours(first, second)) return;
  qpfRamp* r = qpfCreateRamp();
  // Without a rename the old name is copied, and this must happen while the chosen ramp still
  // exists.
  qpfSetRampName(r, copyOf(rename ? rename->c_str() : qpfGetRampName(chosen)));
  qpfSetRampColours(r, first, second);
  r->special = chosen->special;  // the edited ramp keeps its special data
  // Ownership of the special data has moved to the new ramp. Clearing the old pointer keeps the
  // release of the old ramp from taking that data with it. The old ramp also goes before the new
  // one is added, since both have the same name when there was no rename.
  chosen->special = nullptr;
  (void)qpfFreeRamp(chosen);
  if (qpfAddRamp(file, r) != r) {
    (void)qpfFreeRamp(r);
    return;
  }
  say("\nEdits to ramp [%s] have been added to file [%s]\n", textOr(qpfGetRampName(r)), fileName(file));
  changed();
}

// --- textures -------------------------------------------------------------------

// The list of a code prompt, then the prompt.
std::optional<std::int32_t> askCode(const char* list, const char* prompt, const char* valid, char base,
                                    std::int32_t current) {
  say("%s", list);
  return promptCode(prompt, valid, base, current);
}

// Filters, alpha, wraps and detail of a texture; false when abandoned. The
// kwl line's edit dialog lists the filters from "(1) Point-sampled".
bool askTextureFields(qpfTexture* t, bool editing) {
  // The kwl edit dialog does not offer filter 0, yet a texture may hold it. promptCode then finds
  // 0 outside "12345678", shows "[0]" and keeps 0 on an empty answer, so going through the dialog
  // does not change the filter unasked.
  const bool fromOne = editing && kwlLine();
  const char* minifyList =
      fromOne ? "(1) Point-sampled      (2) Bilinear            (3) Trilinear\n"
                "(4) Mip map linear     (5) Mip map bilinear    (6) Mip map triLinear\n"
                "(7) Mip map quadlinear (8) Mip map point-sampled\n"
              : "(0) Default\n(1) Point-sampled      (2) Bilinear            (3) Trilinear\n"
                "(4) Mip map linear     (5) Mip map bilinear    (6) Mip map triLinear\n"
                "(7) Mip map quadlinear (8) Mip map point-sampled\n";
  // Filter digits equal the stored codes, hence base '0': answer 5 stores 5. The alpha, wrap and
  // detail questions further down use base '1', where answer 1 stores 0.
  std::optional<std::int32_t> code =
      askCode(minifyList, "Enter Minify type [%c] ? ", fromOne ? "12345678" : "012345678", '0', qpfGetTextureMinify(t));
  if (!code) return false;
  qpfSetTextureMinify(t, *code);
  const char* magnifyList = fromOne ? "(1) Point-sampled      (2) Bilinear            (3) Trilinear\n"
                                      "(4) Bi-cubic           (5) Sharpen\n"
                                    : "(0) Default\n(1) Point-sampled      (2) Bilinear            (3) Trilinear\n"
                                      "(4) Bi-cubic           (5) Sharpen\n";
  code = askCode(magnifyList, "Enter Magnify type [%c] ? ", fromOne ? "12345" : "012345", '0', qpfGetTextureMagnify(t));
  if (!code) return false;
  qpfSetTextureMagnify(t, *code);
  code = askCode("(1) Blend              (2) Cut                 (3) Blend-cut\n", "Enter Alpha type [%c] ? ", "123",
                 '1', qpfGetTextureAlpha(t));
  if (!code) return false;
  qpfSetTextureAlpha(t, *code);
  code = askCode("(1) Repeat             (2) Clamp               (3) Select\n", "Enter U-wrap type [%c] ? ", "123",
                 '1', qpfGetTextureWrapU(t));
  if (!code) return false;
  qpfSetTextureWrapU(t, *code);
  // Uses promptCode without a list, as the choices are those just printed for the U wrap.
  code = promptCode("Enter V-wrap type [%c] ? ", "123", '1', qpfGetTextureWrapV(t));
  if (!code) return false;
  qpfSetTextureWrapV(t, *code);
  char* detailName = nullptr;
  // The kind and its name are read together, and the name is kept as the default for the file name
  // question.
  code = qpfGetTextureDetail(t, &detailName);
  for (;;) {
    // The chosen kind is carried into the next round. If the user picks 2 and then gives no name
    // where none existed, the prompt returns with 2 as its default.
    code = askCode("(1) None           (2) Add                 (3) Modulate\n", "Enter Detail type [%c] ? ", "123", '1',
                   *code);
    if (!code) return false;
    if (*code == 0) {
      qpfSetTextureDetail(t, 0, nullptr);
      return true;
    }
    say("Enter detail nqr texture file name [%s] : ", textOr(detailName));
    const std::optional<std::string> answer = qtlPromptString();
    // An empty answer is enough when the texture already had a detail name. That name is
    // duplicated, since the setter is to receive text of its own.
    if (answer || detailName != nullptr) {
      qpfSetTextureDetail(t, *code, copyOf(answer ? answer->c_str() : detailName));
      return true;
    }
    say("Must enter a texture name!\n");
  }
}

// A texture must have a map name, so the dialog insists on one before any record is created;
// leaving at this stage has nothing to free.
void createTexture(qpfFile* file) {
  const std::optional<std::string> name = newName<TextureFamily>(file);
  if (!name) return;
  say("\nEnter texture file name [] : ");
  for (;;) {
    // The prompt ends without a newline and the line is read directly, so it is flushed to be
    // visible before the program waits for input.
    std::fflush(qtlConsoleOut());
    if (qtlReadLine() > 0) break;
    // note: an ended input can give no name: the dialog is abandoned.
    if (qtlConsoleInputEnded()) return;
    say("Must enter a texture map name : ");
  }
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, copyOf(*name));
  // The line just read is copied now, before askTextureFields reads further answers.
  qpfSetTextureMap(t, copyOf(qtlLastLine()));
  if (!askTextureFields(t, false)) {
    (void)qpfFreeTexture(t);
    return;
  }
  if (qpfAddTexture(file, t) != t) {
    (void)qpfFreeTexture(t);
    return;
  }
  say("\nNew texture [%s] is complete and added to file [%s]\n", name->c_str(), fileName(file));
  changed();
}

// Works by replacement as editRamp does: a copy takes the answers, and after the last question the
// old texture is freed and the copy is added. Giving up before then frees just the copy.
void editTexture(qpfFile* file) {
  qpfTexture* chosen = qtlEdtPromptTexture(file, "to edit ");
  if (chosen == nullptr) return;
  bool refused = false;
  const std::optional<std::string> rename = renameTo<TextureFamily>(file, chosen, &refused);
  if (refused) return;
  qpfTexture* t = qpfCreateTexture();
  (void)qpfCpyTexture(t, chosen);
  if (rename) qpfSetTextureName(t, copyOf(*rename));
  say("\nEnter texture file name [%s] : ", textOr(qpfGetTextureMap(t)));
  if (const std::optional<std::string> map = qtlPromptString()) qpfSetTextureMap(t, copyOf(*map));
  if (!askTextureFields(t, true)) {
    (void)qpfFreeTexture(t);
    return;
  }
  // The pointer is moved, not duplicated. It has to be cleared on the old texture before that one
  // is freed, or the new texture would be left with released data.
  qpfSetTextureSpecial(t, chosen->special);  // the edited texture keeps its special data
  chosen->special = nullptr;
  (void)qpfFreeTexture(chosen);
  if (qpfAddTexture(file, t) != t) {
    (void)qpfFreeTexture(t);
    return;
  }
  say("\nEdits to texture [%s] have been added to file [%s]\n", textOr(qpfGetTextureName(t)), fileName(file));
  changed();
}

// --- views --------------------------------------------------------------------

void viewMaterial(qpfFile* file) {
  // The views read the record's fields directly and change nothing, so none of them calls
  // changed().
  const qpfMaterial* m = qtlEdtPromptMaterial(file, "to view ");
  if (m == nullptr) return;
  say("Name     : [%s]\n", textOr(m->name));
  if (m->textureKind == 0) {
    say("Texture  : None\n");
  } else if (m->textureKind == 1) {
    say("Texture  : Default\n");
  } else {
    say("Texture  : [%s]\n", textOr(m->textureName));
  }
  if (m->rampName != nullptr) {
    say("Ramp     : [%s]\n", m->rampName);
  } else {
    say("Ramp     : None\n");
  }
  say("Ambient  : %5.3f, %5.3f, %5.3f\n", m->ambient[0], m->ambient[1], m->ambient[2]);
  say("Diffuse  : %5.3f, %5.3f, %5.3f\n", m->diffuse[0], m->diffuse[1], m->diffuse[2]);
  say("Specular : %5.3f, %5.3f, %5.3f  Power %g\n", m->specular[0], m->specular[1], m->specular[2], m->specular[3]);
  say("Emissive : %5.3f, %5.3f, %5.3f\n", m->emissive[0], m->emissive[1], m->emissive[2]);
  say("Opacity  : %5.3f, %5.3f, %5.3f\n", m->opacity[0], m->opacity[1], m->opacity[2]);
}

void viewRamp(qpfFile* file) {
  const qpfRamp* r = qtlEdtPromptRamp(file, "to view ");
  if (r == nullptr) return;
  say("Name     : [%s]\n", textOr(r->name));
  say("Colour 0 : %5.3f, %5.3f, %5.3f\n", r->first[0], r->first[1], r->first[2]);
  say("Colour 1 : %5.3f, %5.3f, %5.3f\n", r->second[0], r->second[1], r->second[2]);
}

void viewTexture(qpfFile* file) {
  const qpfTexture* t = qtlEdtPromptTexture(file, "to view ");
  if (t == nullptr) return;
  say("Name     : [%s]\n", textOr(t->name));
  say("Map Name : [%s]\n", textOr(t->map));
  say("Minify   : %s\n", codeName(kMinify, t->minify).c_str());
  say("Magnify  : %s\n", codeName(kMagnify, t->magnify).c_str());
  say("Alpha    : %s\n", codeName(kAlpha, t->alpha).c_str());
  say("U wrap   : %s\n", codeName(kWrap, t->wrapU).c_str());
  say("V wrap   : %s\n", codeName(kWrap, t->wrapV).c_str());
  say("Detail   : %s", codeName(kDetail, t->detailKind).c_str());
  // The name is printed for any kind but 0, including a kind outside the table, which appears as
  // its number.
  if (t->detailKind != 0) say(" [%s]", textOr(t->detailName));
  say("\n");
}

void viewPatch(qpfPatch* patch) {
  const qpfSurface* s = qpfGetPatchSurface(patch);
  if (s->name != nullptr) {
    say("Name       : [%s]\n", s->name);
  } else {
    say("Name       : None\n");
  }
  if (s->frontKind == kqpfMaterialNamed) {
    say("Front Mat  : [%s]\n", textOr(s->frontName));
  } else {
    // The front has no "same as front" case, so a front kind that is neither named nor none is
    // shown as the default.
    say(s->frontKind == kqpfMaterialNone ? "Front Mat  : None\n" : "Front Mat  : Default\n");
  }
  if (s->backKind == kqpfMaterialNamed) {
    say("Back Mat   : [%s]\n", textOr(s->backName));
  } else {
    say(s->backKind == kqpfMaterialNone             ? "Back Mat   : None\n"
        : s->backKind == kqpfMaterialSameAsFront ? "Back Mat   : Front Material\n"
                                                   : "Back Mat   : Default\n");
  }
}

// --- levels of detail and patches --------------------------------------------------

void editPatch(qpfFile* file, qpfLOD* lod) {
  qpfPatch* patch = qtlEdtPromptPatch(lod, "to edit ");
  if (patch == nullptr) return;
  // Both sides are edited on the surface of a scratch patch. The real patch is written once, after
  // the last question, so giving up at the back material also drops a front material already
  // answered.
  qpfPatch* scratch = qpfCreatePatch();
  qpfSurface* s = qpfGetPatchSurface(scratch);
  qpfSetSurface(s, qpfGetPatchSurface(patch));
  say("\nEnter Patch name [%s] : ", textOr(s->name));
  if (const std::optional<std::string> name = qtlPromptString()) qpfSetSurfaceName(s, copyOf(*name));
  // Front, then back: the kind's letter, and a name for a named material.
  struct Side {
    const char* prompt;
    const char* valid;
    bool back;
  };
  const Side sides[] = {{"Enter Front material type ((N)one, (D)efault, Na(m)ed) [%c] ? ", "ndm", false},
                        {"Enter Back material type ((N)one, (D)efault, (F)ront, Na(m)ed) [%c] ? ", "ndfm", true}};
  for (const Side& side : sides) {
    for (;;) {
      const std::int32_t kind = side.back ? s->backKind : s->frontKind;
      const char* current = side.back ? s->backName : s->frontName;
      // Turns the current kind into the default letter. Same-as-front counts for the back alone;
      // on the front side it falls through to 'n', because 'f' is not among that prompt's letters.
      const int def = kind == kqpfMaterialNamed                     ? 'm'
                      : kind == kqpfMaterialDefault                 ? 'd'
                      : side.back && kind == kqpfMaterialSameAsFront ? 'f'
                                                                     : 'n';
      const int c = qtlPromptOption(side.prompt, side.valid, def);
      if (c == 0) {
        (void)qpfFreePatch(scratch);
        return;
      }
      std::int32_t newKind = c == 'n' ? kqpfMaterialNone : c == 'd' ? kqpfMaterialDefault
                                                         : c == 'f' ? kqpfMaterialSameAsFront
                                                                    : kqpfMaterialNamed;
      char* name = nullptr;
      if (newKind == kqpfMaterialNamed) {
        say("Enter material name [%s] : ", textOr(current));
        const std::optional<std::string> answer = qtlPromptString();
        // A named material needs a name, either typed or already there. With neither, continue
        // restarts the inner loop, so the same side is asked for its kind again.
        if (!answer && current == nullptr) {
          say("Must enter a material name!\n");
          continue;
        }
        // The current name belongs to the scratch surface that is about to be changed, so it is
        // duplicated before the setter runs.
        name = copyOf(answer ? answer->c_str() : current);
      }
      if (side.back) {
        qpfSetSurfaceB_Material(s, newKind, name);
      } else {
        qpfSetSurfaceF_Material(s, newKind, name);
      }
      break;
    }
  }
  qpfSetSurface(qpfGetPatchSurface(patch), s);
  (void)qpfFreePatch(scratch);
  say("\nEdits to Patch have been added to file [%s]\n", fileName(file));
  changed();
}

void editLOD(qpfFile* file) {
  qpfLOD* lod = qtlEdtPromptLOD(file, "to edit ");
  if (lod == nullptr) return;
  // Answering y leads to a patch of the chosen level. Any other answer goes on to edit the level
  // itself.
  if (qtlPromptOption(kwlLine() ? "Edit patches (yn) [n] ? " : "Edit geogroups (yn) [n] ? ", "yn", 'n') == 'y') {
    editPatch(file, lod);
    return;
  }
  float in = 0, out = 0, point[3] = {0, 0, 0};
  (void)qpfGetLODDistance(lod, &in, &out);
  // note: a level without LOD information shows its stored point as the
  // reference question's default.
  std::int32_t flag = qpfGetLODReference(lod, point);
  // From here the answers are kept in local variables, and the level is written after the last
  // question. Each return on the way therefore leaves it as it was.
  std::int32_t transition = qpfGetLODTransition(lod);
  // A negative switch-in distance means that the level has no LOD information. The dialog then
  // shows the equivalent full range, from 0 to -1, where a negative switch-out stands for
  // infinity.
  if (in < 0) {
    in = 0;
    out = -1;
    transition = 0;
    flag = 0;
  }
  std::string name = textOr(qpfGetLODName(lod));
  // Kept apart from the text, because textOr makes a missing name look like an empty one and the
  // decision on the distances below needs to tell them apart.
  bool hasName = qpfGetLODName(lod) != nullptr;
  say("\nEnter lod name [%s] : ", name.c_str());
  bool renamed = false;
  if (const std::optional<std::string> answer = qtlPromptString()) {
    name = *answer;
    hasName = renamed = true;
  }
  say("\nEnter switch in distance  [%g] : ", in);
  if (qtlPromptFloat(&in) == 0) return;
  say("Enter switch out distance [%g] : ", out);
  if (qtlPromptFloat(&out) == 0) return;
  // The transition is asked when the range has a real limit. 0 to 50 or 10 to -1 brings the
  // question up; 0 to -1 covers every distance and skips it.
  if (in > 0 || (in == 0 && out > 0)) {
    const int c = qtlPromptOption("Enter transition type ((S)nap,(B)lend) [%c] ? ", "sb", transition == 1 ? 'b' : 's');
    if (c == 0) return;
    transition = c == 'b' ? 1 : 0;
  }
  const int ref = qtlPromptOption("Reference point given (yn) [%c] ? ", "yn", flag != 0 ? 'y' : 'n');
  if (ref == 0) return;
  if (ref == 'y') {
    flag = 1;
    say("Enter reference point (X,Y,Z) [%g,%g,%g] : ", point[0], point[1], point[2]);
    (void)qtlPromptVector(point);  // escape or an empty line keeps the point shown
  } else {
    flag = 0;
  }
  // A named level with the full range and no reference point goes back to having no LOD
  // information. Accepting the defaults of such a level shows this: 0 and -1 from the start of the
  // dialog end up as a switch-in of -1 again.
  if (in == 0 && out <= 0 && flag == 0 && hasName) in = -1.0f;
  // A reference point makes a level without LOD information an implicit
  // one, as setting the point after the distances would.
  if (flag != 0 && in < 0) {
    in = 0;
    out = -1;
  }
  // The name is set just when one was typed, so a level without a name does not gain an empty one.
  if (renamed) (void)qpfSetLODName(lod, copyOf(name));
  // note: the reference point first, as setting it adjusts unset distances;
  // the distances typed then stand as they are.
  (void)qpfSetLODReference(lod, flag, point);
  (void)qpfSetLODDistance(lod, in, out);
  (void)qpfSetLODTransition(lod, transition);
  say("\nEdits to LOD have been added to file [%s]\n", fileName(file));
  changed();
}

void deleteLOD(qpfFile* file) {
  qpfLOD* lod = qtlEdtPromptLOD(file, "to delete ");
  if (lod == nullptr) return;
  if (qtlPromptOption(kwlLine() ? "Delete patch (yn) [n] ? " : "Delete geogroup (yn) [n] ? ", "yn", 'n') == 'y') {
    qpfPatch* patch = qtlEdtPromptPatch(lod, "to delete ");
    // Nothing was chosen or the level has no patches, so the function leaves without marking the
    // file as changed.
    if (patch == nullptr) return;
    (void)qpfFreePatch(patch);
  } else {
    (void)qpfFreeLOD(lod);
  }
  changed();
}

void viewLOD(qpfFile* file) {
  qpfLOD* lod = qtlEdtPromptLOD(file, "to view ");
  if (lod == nullptr) return;
  if (qtlPromptOption("View geogroup (yn) [n] ? ", "yn", 'n') == 'y') {
    if (qpfPatch* patch = qtlEdtPromptPatch(lod, "to view ")) viewPatch(patch);
    return;
  }
  const char* name = qpfGetLODName(lod);
  if (name != nullptr) {
    say("\nName       : [%s]\n", name);
  } else {
    say("\nName       : None\n");
  }
  float in = 0, out = 0, point[3];
  (void)qpfGetLODDistance(lod, &in, &out);
  // Without LOD information there is no transition or reference worth showing, so the view stops
  // after the full range.
  if (in < 0) {
    say("Switch in  : 0\nSwitch out : infinity\n");
    return;
  }
  say("Switch in  : %g\n", in);
  if (out < 0) {
    say("Switch out : infinity\n");
  } else {
    say("Switch out : %g\n", out);
  }
  say("Transition : %s", qpfGetLODTransition(lod) == 1 ? "Blend" : "Snap");
  if (qpfGetLODReference(lod, point) != 0) {
    say("\nReference  : %g, %g, %g\n", point[0], point[1], point[2]);
  } else {
    say("\nReference  : None\n");
  }
}

template <class F>
void deleteRecord(qpfFile* file, int (*release)(typename F::Record*)) {
  // Deleting consists of the release call alone; nothing here takes the record out of the file's
  // list beforehand. The pointer must not be used after it.
  typename F::Record* r = promptFamily<F>(file, "to delete ");
  if (r == nullptr) return;
  (void)release(r);
  changed();
}

// One sub-menu of a material file: m, r and t run the dialog of their family.
void subMenu(qpfFile* file, const char* prompt, void (*material)(qpfFile*), void (*ramp)(qpfFile*),
             void (*texture)(qpfFile*)) {
  // An empty answer counts as x. Leaving here returns to the main menu loop, which asks its own
  // question again.
  switch (qtlPromptOption(prompt, "mtrx", 'x')) {
    case 'm': material(file); break;
    case 'r': ramp(file); break;
    case 't': texture(file); break;
    default: break;
  }
}

void deleteMaterial(qpfFile* file) { deleteRecord<MaterialFamily>(file, qpfFreeMaterial); }
void deleteRamp(qpfFile* file) { deleteRecord<RampFamily>(file, qpfFreeRamp); }
void deleteTexture(qpfFile* file) { deleteRecord<TextureFamily>(file, qpfFreeTexture); }

void materialFileLoop(qpfFile* file) {
  const bool kwl = kwlLine();
  for (;;) {
    // The default of 0 means that the menu offers no preset letter. Both x and an abandoned prompt
    // reach the default branch and end the loop. The kwl prompt has no v among its letters, though
    // both lines share the switch.
    const int c = kwl ? qtlPromptOption("\n(C)reate, (E)dit (D)elete or E(x)it ? ", "cedx", 0)
                      : qtlPromptOption("\n(C)reate (D)elete, (E)dit, (V)iew or E(x)it ? ", "cdevx", 0);
    switch (c) {
      case 'c':
        subMenu(file, "Create a new (M)aterial, (R)amp, (T)exture, or E(x)it ? ", createMaterial, createRamp,
                createTexture);
        break;
      case 'd':
        subMenu(file, "Delete a (M)aterial, (R)amp or (T)exture, or E(x)it ? ", deleteMaterial, deleteRamp,
                deleteTexture);
        break;
      case 'e':
        subMenu(file, "Edit (M)aterial, (R)amp, (T)exture, or E(x)it ? ", editMaterial, editRamp, editTexture);
        break;
      case 'v':
        subMenu(file, "View a (M)aterial, (R)amp or (T)exture, or E(x)it ? ", viewMaterial, viewRamp, viewTexture);
        break;
      default: return;
    }
  }
}

void geometryFileLoop(qpfFile* file) {
  const bool kwl = kwlLine();
  for (;;) {
    // Same scheme as the material menu, with levels of detail as the one thing to edit, so no
    // sub-menu is needed.
    const int c = kwl ? qtlPromptOption("\n(E)dit or (D)elete LODs or E(x)it ? ", "edx", 0)
                      : qtlPromptOption("\n(D)elete (E)dit or (V)iew LODs or E(x)it ? ", "devx", 0);
    switch (c) {
      case 'd': deleteLOD(file); break;
      case 'e': editLOD(file); break;
      case 'v': viewLOD(file); break;
      default: return;
    }
  }
}

}  // namespace

std::int32_t qtlEdtListMaterials(const qpfFile* file) { return listFamily<MaterialFamily>(file); }
std::int32_t qtlEdtListRamps(const qpfFile* file) { return listFamily<RampFamily>(file); }
std::int32_t qtlEdtListTextures(const qpfFile* file) { return listFamily<TextureFamily>(file); }

// Numbers run on across the objects of the file: when the first object has two levels, the first
// level of the second object is number 3. qtlEdtPromptLOD counts in this same order, and the two
// walks must stay alike.
std::int32_t qtlEdtListLODs(const qpfFile* file) {
  say("\n");
  std::int32_t n = 0;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      ++n;
      float in = 0, out = 0, point[3];
      (void)qpfGetLODDistance(l, &in, &out);
      // A negative switch-in is printed as the full range and a negative switch-out as infinity. A
      // range of 10 to -1 thus reads "10 - infinity".
      if (in < 0) {
        say("%2ld : 0 - infinity", static_cast<long>(n));
      } else if (out < 0) {
        say("%2ld : %g - infinity", static_cast<long>(n), in);
      } else {
        say("%2ld : %g - %g", static_cast<long>(n), in, out);
      }
      // The point has no initial value and is printed just when qpfGetLODReference reports that
      // there is one.
      if (!kwlLine() && qpfGetLODReference(l, point) != 0) say(", Ref (%g,%g,%g)", point[0], point[1], point[2]);
      if (const char* name = qpfGetLODName(l)) say(" (%s)", name);
      say("\n");
    }
  }
  return n;
}

// Each line gives the patch number, the front material, the back material and then the surface
// name if there is one. Named materials stand in brackets, which tells a material called DEFAULT
// from the default kind.
std::int32_t qtlEdtListPatches(const qpfLOD* lod) {
  say("\n");
  std::int32_t n = 0;
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) {
    ++n;
    const qpfSurface* s = qpfGetPatchSurface(p);
    say("%2ld : ", static_cast<long>(n));
    if (s->frontKind == kqpfMaterialNamed) {
      say("[%s], ", textOr(s->frontName));
    } else {
      say(s->frontKind == kqpfMaterialNone ? "NONE, " : "DEFAULT, ");
    }
    if (s->backKind == kqpfMaterialNamed) {
      say("[%s]", textOr(s->backName));
    } else {
      say(s->backKind == kqpfMaterialNone ? "NONE" : s->backKind == kqpfMaterialSameAsFront ? "F_MATERIAL" : "DEFAULT");
    }
    if (s->name != nullptr) say(" (%s)", s->name);
    say("\n");
  }
  return n;
}

qpfMaterial* qtlEdtPromptMaterial(qpfFile* file, const char* purpose) { return promptFamily<MaterialFamily>(file, purpose); }
qpfTexture* qtlEdtPromptTexture(qpfFile* file, const char* purpose) { return promptFamily<TextureFamily>(file, purpose); }
qpfRamp* qtlEdtPromptRamp(qpfFile* file, const char* purpose) { return promptFamily<RampFamily>(file, purpose); }

namespace {

// Selection by number over the listed entries; none for an empty answer.
// "?" lists them once more.
template <typename List, typename At>
auto promptNumber(const char* prompt, const char* invalid, const char* purpose, List list, At at) -> decltype(at(1)) {
  // The count is taken once, from the first listing, and stays valid because nothing changes the
  // file while the question is open. An empty list returns null without asking.
  const std::int32_t count = list();
  if (count == 0) return nullptr;
  for (;;) {
    say(prompt, purpose);
    const std::optional<std::string> answer = qtlPromptString();
    if (!answer) return nullptr;
    if ((*answer)[0] == '?') {
      (void)list();
      continue;
    }
    const std::int32_t number = qtlReadLong(answer->c_str());
    // The number is checked against the count before it is looked up, so at() finds an entry as
    // long as it walks in the order of list(). With four entries, 5 is reported as invalid, while
    // zero or less just repeats the question.
    if (number >= 1 && number <= count) return at(number);
    if (number > 0) say(invalid, answer->c_str());
  }
}

}  // namespace

// Supplies the two halves that promptNumber needs: a listing that gives the count and a walk that
// turns a number back into a level. Levels are chosen by number alone, since their names are
// optional.
qpfLOD* qtlEdtPromptLOD(qpfFile* file, const char* purpose) {
  return promptNumber(
      "\nEnter LOD number %s(? for list) : ", "\nInvalid LOD number %s\n", purpose,
      [file] { return qtlEdtListLODs(file); },
      [file](std::int32_t number) -> qpfLOD* {
        std::int32_t n = 0;
        for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
          for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l))
            if (++n == number) return l;
        return nullptr;
      });
}

// The same pairing for the patches of one level, so the numbers start at 1 again for each level.
qpfPatch* qtlEdtPromptPatch(qpfLOD* lod, const char* purpose) {
  return promptNumber(
      "\nEnter Patch number %s(? for list) : ", "\nInvalid Patch number %s\n", purpose,
      [lod] { return qtlEdtListPatches(lod); },
      [lod](std::int32_t number) -> qpfPatch* {
        std::int32_t n = 0;
        for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p))
          if (++n == number) return p;
        return nullptr;
      });
}

int qtlEdtInteractive(qpfFile* file) {
  // Cleared on entry so that the save question depends on this session alone. Edits made before it
  // are counted separately in editCount.
  qtlEdtState.changed = 0;
  // Format 1 is a material file and gets the menus for materials, ramps and textures; any other
  // format gets the level of detail menu.
  if (qpfGetFileFormat(file) == 1) {
    materialFileLoop(file);
  } else {
    geometryFileLoop(file);
  }
  if (qtlEdtState.changed != 0) {
    // The result is 0 when the file is to be saved and -1 when it is not. Any answer but y, an
    // abandoned prompt included, gives up the command-line edits as well, as the message says.
    if (qtlPromptOption("Save changes made (yn) [y] ? ", "yn", 'y') == 'y') return 0;
    say("All changes to the file from command-line options and Inter-Active mode will not be saved.\n");
    return -1;
  }
  // Nothing was changed interactively, so no question is asked: earlier edits counted in editCount
  // are still saved, and without any there is nothing to write.
  return qtlEdtState.editCount > 0 ? 0 : -1;
}
