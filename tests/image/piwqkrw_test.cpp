// wqk bundles: the file layout, the loader's refusals of hostile files, the
// slice tables of the merge (overlaps, kept bits) and extraction, rounding.
#include "image/piwqkrw.h"

#include <gtest/gtest.h>

#include "image/support/imagetest.h"
#include "util/pgeneral.h"

namespace {

using imgtest::Bytes;
using Texel = std::array<uint8_t, 4>;

std::unique_ptr<NQRfile> solid(const char* name, int w, int h, Texel c) {
  auto f = imgtest::makeTexture(w, h, kNqrTypeRGBA, [c](int, int) { return c; });
  f->name = name;
  return f;
}

std::vector<int> types(const NQRfile& bundle) {
  std::vector<int> out;
  for (const NQRwqkImage* i = bundle.texture->imageList->first.get(); i != nullptr; i = i->next.get())
    out.push_back(i->sliceType);
  return out;
}

Bytes header(int32_t w, int32_t h, int32_t z, uint32_t count) {
  Bytes b = {'M', 'R', 'V', '-', 'W', 'Q', 'K', '2'};
  imgtest::put32(&b, static_cast<uint32_t>(w));
  imgtest::put32(&b, static_cast<uint32_t>(h));
  imgtest::put32(&b, static_cast<uint32_t>(z));
  imgtest::put32(&b, 4);
  imgtest::put32(&b, count);
  return b;
}

TEST(WqkRound4, Table) {
  const std::pair<unsigned, unsigned> cases[] = {{0x18, 1}, {0x19, 2}, {0xF8, 15}, {0x0F, 1}, {0x07, 0},
                                                 {0xFF, 15}, {0x00, 0}, {0x17, 1}, {0xF7, 15}, {0xE8, 14}};
  for (auto [v, want] : cases) EXPECT_EQ(NQRround4(v), want) << v;
}

TEST(WqkOverlap, ColourSlicesOverlapTheLowGreySlices) {
  for (int t : {3, 4, 5, 8}) EXPECT_TRUE(NQRwqkOverlap(7, t)) << t;
  for (int t : {0, 1, 2, 6}) EXPECT_FALSE(NQRwqkOverlap(7, t)) << t;
  for (int t : {2, 3, 4, 5, 7}) EXPECT_TRUE(NQRwqkOverlap(8, t)) << t;
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) EXPECT_EQ(NQRwqkOverlap(a, b), a == b);
  EXPECT_FALSE(NQRwqkOverlap(6, 6));
  EXPECT_FALSE(NQRwqkOverlap(9, 9));
  EXPECT_FALSE(NQRwqkOverlap(-1, 0));
}

TEST(WqkFile, EmptyAndOneImageLayouts) {
  auto bundle = NQRcreateWQK("out.wqk", 2, 1, 4);
  ASSERT_TRUE(bundle);
  Bytes empty = imgtest::saveBytes(bundle.get(), kNqrFormatWqk);
  Bytes want = header(2, 1, 4, 0);
  want.resize(want.size() + 8, 0);
  EXPECT_EQ(empty, want);

  auto tree = solid("pics/tree.bmp", 2, 1, {255, 255, 255, 255});
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 1, tree.get()), 0);
  Bytes one = imgtest::saveBytes(bundle.get(), kNqrFormatWqk);
  ASSERT_EQ(one.size(), 28u + 13 + 8);
  EXPECT_EQ(one[20], 17);  // list size
  EXPECT_EQ(one[24], 1);   // count
  EXPECT_EQ(one[28], 9);   // record size
  EXPECT_EQ(one[32], 1);   // type
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&one[36])), "tree");
  EXPECT_EQ(one[41 + 1], 0x0f);  // white rounds to 15 in the low nibble of byte 1

  auto back = imgtest::loadBytes(one, "b.wqk");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->texture->type, kNqrTypeBundle);
  EXPECT_EQ(back->texture->texels, bundle->texture->texels);
  EXPECT_EQ(back->texture->imageList->count, 1u);
  EXPECT_EQ(back->texture->imageList->first->name, "tree");
  EXPECT_EQ(imgtest::saveBytes(back.get(), kNqrFormatWqk), one);
}

TEST(WqkFile, HostileFilesAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  auto withRecord = [](int32_t recordSize, Bytes name, int texelBytes) {
    Bytes b = header(1, 1, 4, 1);
    imgtest::put32(&b, static_cast<uint32_t>(recordSize));
    imgtest::put32(&b, 0);
    b.insert(b.end(), name.begin(), name.end());
    b.resize(b.size() + static_cast<size_t>(texelBytes), 0);
    return b;
  };
  Bytes huge = header(65536, 65536, 4, 0);
  Bytes counted = header(1, 1, 4, 0xffffffffu);
  counted.resize(counted.size() + 4, 0);
  Bytes wide = header(100000, 1000, 4, 0);
  wide.resize(wide.size() + 64, 0);
  const Case cases[] = {
      {"z-size 3", header(1, 1, 3, 0), "Got invalid wqk z-size (3) only 4 valid\n"},
      {"texels past the end", header(2, 2, 4, 0), "Failed to read image\n"},
      {"too large", huge, "is too large"},
      {"width x height beyond the file", wide, "Failed to read image\n"},
      {"count beyond the file", counted, "Failed to read info of image 0\n"},
      {"record size below 4", withRecord(3, {'a', 0}, 4), "Failed to read info of image 0\n"},
      {"record of no name", withRecord(4, {}, 4), "Failed to read info of image 0\n"},
      {"name without its NUL", withRecord(6, {'a', 'b'}, 4), "Failed to read info of image 0\n"},
      {"name past the file", withRecord(1000, {'a', 0}, 4), "Failed to read info of image 0\n"},
      {"short texels", withRecord(6, {'a', 0}, 3), "Failed to read info of image 0\n"},
  };
  for (const Case& c : cases) {
    imgtest::LogCapture log;
    EXPECT_FALSE(imgtest::loadBytes(c.bytes, "x.wqk")) << c.what;
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what << ": " << log.text();
  }
}

TEST(WqkMerge, OverlapsRemoveListedImagesInOrder) {
  auto bundle = NQRcreateWQK("b", 1, 1, 4);
  auto img = solid("a.bmp", 1, 1, {0, 0, 0, 255});
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 0, img.get()), 0);
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 7, img.get()), 0);
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 1, img.get()), 0);
  EXPECT_EQ(types(*bundle), (std::vector<int>{0, 7, 1}));
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 8, img.get()), 0);
  EXPECT_EQ(types(*bundle), (std::vector<int>{0, 1, 8}));
  EXPECT_EQ(bundle->texture->imageList->count, 3u);
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 2, img.get()), 0);
  EXPECT_EQ(types(*bundle), (std::vector<int>{0, 1, 2}));
}

TEST(WqkMerge, SlotBitsAndTheKeptAlphaNibble) {
  auto bundle = NQRcreateWQK("b", 1, 1, 4);
  uint8_t* t = bundle->texture->texels.data();
  auto red = solid("r", 1, 1, {255, 0, 0, 255});
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 4, red.get()), 0);  // grey 50 -> 3 in byte 3's high nibble
  EXPECT_EQ(t[3], 0x30);
  auto white = solid("w", 1, 1, {255, 255, 255, 255});
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 5, white.get()), 0);
  EXPECT_EQ(t[3], 0x3f);
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 0, white.get()), 0);
  EXPECT_EQ(t[1], 0xf0);
  auto colour = solid("c", 1, 1, {0x20, 0x40, 0x60, 0xa0});
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 8, colour.get()), 0);
  EXPECT_EQ(t[3], 0x42);
  EXPECT_EQ(t[2], 0xa6);
  auto other = solid("o", 1, 1, {0x10, 0x10, 0x10, 0});
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 7, other.get()), 0);
  EXPECT_EQ(t[2], 0xa1);  // the old alpha nibble stays
  EXPECT_EQ(t[3], 0x11);
  EXPECT_EQ(t[1], 0xf0);
  EXPECT_EQ(t[0], 0);
}

TEST(WqkMerge, RefusalsLeaveTheBundleUnchanged) {
  auto bundle = NQRcreateWQK("b", 2, 2, 4);
  auto small = solid("s", 1, 1, {1, 2, 3, 4});
  auto right = solid("r", 2, 2, {1, 2, 3, 4});
  auto plain = solid("p", 2, 2, {1, 2, 3, 4});
  struct Case {
    NQRfile* bundle;
    int type;
    NQRfile* image;
    const char* message;
  };
  const Case cases[] = {
      {bundle.get(), 6, right.get(), "Invalid wqk merge type (6)\n"},
      {bundle.get(), 9, right.get(), "Invalid wqk merge type (9)\n"},
      {bundle.get(), -1, right.get(), "Invalid wqk merge type (-1)\n"},
      {bundle.get(), 0, small.get(), "cannot be merged into a bundle of 2 x 2"},
      {plain.get(), 0, right.get(), "holds no wqk bundle"},
  };
  for (const Case& c : cases) {
    imgtest::LogCapture log;
    EXPECT_EQ(NQRmergeWQK(c.bundle, c.type, c.image), -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
  }
  EXPECT_EQ(bundle->texture->imageList->count, 0u);
  EXPECT_EQ(bundle->texture->texels, Bytes(16, 0));
}

TEST(WqkExtract, SlotsBackToRgba) {
  auto bundle = NQRcreateWQK("b", 1, 1, 4);
  auto img = solid("dir/x.bmp", 1, 1, {0, 0, 0, 0});
  for (int type : {4, 5, 8}) ASSERT_EQ(NQRmergeWQK(bundle.get(), type == 8 ? 0 : type, img.get()), 0);
  ASSERT_EQ(NQRmergeWQK(bundle.get(), 7, img.get()), 0);  // removes 4 and 5
  bundle->texture->imageList->first->sliceType = 4;       // list: 4 (was 0), 7
  bundle->texture->texels = {0, 0, 0x9c, 0xa5};
  auto e0 = NQRextractWQK(0, bundle.get());
  ASSERT_TRUE(e0);
  EXPECT_EQ(e0->name, "x");
  EXPECT_EQ(e0->texture->type, kNqrTypeRGBA);
  EXPECT_EQ(imgtest::texelAt(*e0->texture, 0, 0), (Texel{0xa0, 0xa0, 0xa0, 255}));
  bundle->texture->imageList->first->sliceType = 5;
  EXPECT_EQ(imgtest::texelAt(*NQRextractWQK(0, bundle.get())->texture, 0, 0), (Texel{0x50, 0x50, 0x50, 255}));
  EXPECT_EQ(imgtest::texelAt(*NQRextractWQK(1, bundle.get())->texture, 0, 0), (Texel{0x50, 0xa0, 0xc0, 255}));
  bundle->texture->imageList->first->next->sliceType = 8;
  EXPECT_EQ(imgtest::texelAt(*NQRextractWQK(1, bundle.get())->texture, 0, 0), (Texel{0x50, 0xa0, 0xc0, 0x90}));
  EXPECT_FALSE(NQRextractWQK(2, bundle.get()));
  EXPECT_FALSE(NQRextractWQK(-1, bundle.get()));
  imgtest::LogCapture log;
  bundle->texture->imageList->first->sliceType = 6;
  EXPECT_FALSE(NQRextractWQK(0, bundle.get()));
  EXPECT_NE(log.text().find("Invalid wqk image type (6)\n"), std::string::npos);
}

}  // namespace
