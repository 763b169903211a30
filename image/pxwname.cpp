// img2pxw's name-template engine.
#include "image/pxwname.h"

#include <cstdio>
#include <vector>

namespace {

// The cut stops at this many blocks, so with more dots in a name the last block kept, not the last
// in the name, becomes the extension.
constexpr size_t kMaxBlocks = 23;
std::string program = "img2pxw";

}  // namespace

void qflNameSetProgram(const char* name) { program = name != nullptr ? name : ""; }

// Adds one block's share of the new name. It may leave out partly built when it fails, so
// qflNameCreate drops the whole string then.
bool qflAddBlock(std::string* out, std::string_view block, char subcode, bool fromEnd) {
  if (subcode >= '0' && subcode <= '9') {
    const size_t d = static_cast<size_t>(subcode - '0');
    // With block "brick", digit 0 gives "b", or "k" from the end. A digit past the block adds
    // nothing and still succeeds.
    if (d < block.size()) out->push_back(fromEnd ? block[block.size() - 1 - d] : block[d]);
    return true;
  }
  if (fromEnd && (subcode == '>' || subcode == '!')) {
    std::fprintf(stderr, "%s : qflNameCreate Error - illegal %c subcode given with Back\n", program.c_str(), subcode);
    return false;
  }
  if (subcode == '>' || subcode == '!') {
    out->append(block);
    if (subcode == '!') out->push_back('.');
    return true;
  }
  std::fprintf(stderr, "%s : qflNameCreate Error - Bad subcode %c in key\n", program.c_str(), subcode);
  return false;
}

std::optional<std::string> qflNameCreate(std::string_view name, std::string_view extra, int number,
                                         std::string_view key, bool withDirectory) {
  // note: "/" splits like ":" and "\", so a dot in a directory name never
  // becomes part of the file name.
  const size_t cut = name.find_last_of(":\\/");
  // The separator stays with the directory, so the new name can follow it directly: "a/b.bmp" cuts
  // into "a/" and "b.bmp".
  const std::string_view directory = cut == std::string_view::npos ? std::string_view() : name.substr(0, cut + 1);
  std::string_view file = cut == std::string_view::npos ? name : name.substr(cut + 1);
  std::vector<std::string_view> blocks;
  while (!file.empty() && blocks.size() < kMaxBlocks) {
    const size_t dot = file.find('.');
    const std::string_view block = file.substr(0, dot);
    if (!block.empty()) blocks.push_back(block);
    file = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
  }
  std::string_view extension;
  // A lone block stays block A and the extension is empty; "a.b.bmp" leaves blocks "a" and "b"
  // with extension "bmp".
  if (blocks.size() >= 2) {
    extension = blocks.back();
    blocks.pop_back();
  }
  std::string out;
  if (withDirectory) out.append(directory);
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    // A key that ends on a block letter gives NUL here, which qflAddBlock refuses as a bad
    // subcode.
    const char subcode = i + 1 < key.size() ? key[i + 1] : '\0';
    if (c == '.') {
      out.push_back('.');
    } else if (c == '>' || c == '!') {
      for (size_t b = 0; b < blocks.size(); ++b) {
        if (c == '>' && b > 0) out.push_back('.');
        out.append(blocks[b]);
        if (c == '!') out.push_back('.');
      }
    } else if ((c >= 'A' && c <= 'Y') || (c >= 'a' && c <= 'x')) {
      // Both ranges stop early: Z is the number, and the extra text at index 24 has no small
      // letter, so y and z are bad codes.
      const bool fromEnd = c >= 'a';
      const int index = fromEnd ? c - 'a' : c - 'A';
      std::string_view block;
      if (index == 'X' - 'A')
        block = extension;
      else if (index == 'Y' - 'A')
        block = extra;
      else if (static_cast<size_t>(index) < blocks.size())
        block = blocks[static_cast<size_t>(index)];
      // A block the name lacks is still empty here: it adds no text, though subcode "!" adds its
      // dot.
      if (!qflAddBlock(&out, block, subcode, fromEnd)) return std::nullopt;
      ++i;
    } else if (c == 'Z') {
      out.append(std::to_string(number));
    } else {
      std::fprintf(stderr, "%s : qflNameCreate Error - Bad code %c in key\n", program.c_str(), c);
      return std::nullopt;
    }
  }
  return out;
}
