// The binary reader: one hand-made fixture per message, the version rule,
// the vertex layout, hostile lengths, depths, counts and indexes, every
// prefix of a valid file and damaged bytes anywhere.
#include "pfile/pfb2read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pfile/pfcheck.h"
#include "pfile/support/binfixture.h"
#include "pfile/support/modelfixture.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using kqtbin::blk;
using kqtbin::Bytes;
using kqtbin::cat;
using kqtbin::endBlk;
using kqtbin::f32;
using kqtbin::headerBlk;
using kqtbin::kwl;
using kqtbin::onePatchFile;
using kqtbin::rawBlk;
using kqtbin::str;
using kqtbin::u8;

class BinRead : public kqtmodel::ModelTest {};

// Three points of three floats make a 36-byte list. Its 3-byte header brings the polygon body to
// 39 bytes and the polygon's own header the whole block to 42. MonitorTraces and
// ProfilesDifferAtTheEnd expect exact lengths and positions built on these sizes, so a change here
// means changing them too.
Bytes polygon3() {
  return blk(0x43, blk(0x80, f32({0, 0, 0, 1, 0, 0, 0, 1, 0})));
}
// Vertices lie along the x axis at 0, 1, 2 and so on, 12 bytes each. A pmesh over pool(3)
// therefore accepts the indices 0 to 2, and 3 is the first one outside.
Bytes pool(int count) {
  Bytes points;
  for (int i = 0; i < count; ++i) points = cat({points, f32({static_cast<float>(i), 0, 0})});
  return blk(0x80, points);
}
// The leading 0x2036 byte is the vertex format of the object's surface, 0 here for plain points.
// It adds 4 bytes to the body, which is why an object around one 45-byte patch block reports a
// length of 49.
Bytes object(const Bytes& body) {
  return blk(0x40, cat({blk(0x2036, u8({0})), body}));
}
// The default minor version 7 is one the reader knows completely, so an unknown plain tag in the
// file is an error. Passing 8 makes the file newer than the reader, and such a tag is then
// skipped.
Bytes geometryFile(const Bytes& blocks, unsigned minor = 7) {
  return kwl(cat({headerBlk(2, minor), blocks, endBlk()}));
}
// The third header argument, 1, is the file type that admits texture, material and ramp blocks at
// the top. An object block in such a file is refused.
Bytes materialFile(const Bytes& blocks, unsigned minor = 7) {
  return kwl(cat({headerBlk(2, minor, 1), blocks, endBlk()}));
}

// One damaged or unusual input with the outcome it must have. The message is looked up as a part
// of the log, so entries that end before a position or length leave that number open.
struct Case {
  const char* what;
  Bytes bytes;
  int result;           // of the reader alone
  const char* message;  // expected in the log, or nullptr for a clean read
};

// Each case differs from a valid file in one respect, so the expected message can come from that
// respect alone. Neighbouring cases often show both sides of a rule: tag 0x29 in a patch fails in
// version 7 and passes in version 8, and it also passes ahead of the header, where no version has
// been read yet.
TEST_F(BinRead, EveryMessageHasAFixture) {
  // Where a bad length is caught depends on where it stands. A patch that claims 200 bytes inside
  // a 45-byte object is refused against its parent, while a header block of length 0x7FFFFFFF at
  // the top ends as corruption in the header. Leaves of fixed size name the expected length: three
  // version bytes are reported as length 3, expected 2. A result of 0 may still come with a
  // message, as for bytes after END.
  const Case cases[] = {
      {"clean file", onePatchFile(polygon3()), 0, nullptr},
      {"unknown plain tag in a known version", onePatchFile(cat({blk(0x29, u8({1})), polygon3()})), -1,
       "prog Error: test.hqm Version format error in patch, unknown tag in known version\n"},
      {"unknown plain tag in a newer version", onePatchFile(cat({blk(0x29, u8({1})), polygon3()}), 8), 0,
       nullptr},
      {"unknown plain tag before the header",
       kwl(cat({blk(0x29, u8({1, 2})), headerBlk(), object(blk(0x42, polygon3())), endBlk()})), 0, nullptr},
      {"unknown attribute tag in any version", onePatchFile(cat({blk(0x2038, u8({1})), polygon3()})), 0,
       nullptr},
      {"unknown tag with bits 8-11", onePatchFile(cat({rawBlk(0x0143, 1, 0, u8({1})), polygon3()})), 0,
       nullptr},
      {"patch after a LOD",
       geometryFile(object(cat({blk(0x41, blk(0x42, polygon3())), blk(0x42, polygon3())}))), -1,
       "test.hqm Format error, patch found outside LOD\n"},
      {"LOD after a patch",
       geometryFile(object(cat({blk(0x42, polygon3()), blk(0x41, blk(0x42, polygon3()))}))), -1,
       "test.hqm Format error, patch found outside LOD\n"},
      {"child longer than its parent", geometryFile(blk(0x40, cat({rawBlk(0x42, 200, 0, polygon3())}))), -1,
       "Nested Block size greater than parent block size.\nTag 42, Parent end "},
      {"bytes after END", cat({onePatchFile(polygon3()), u8({1, 2, 3})}), 0,
       "test.hqm done tag not at end of file, current position "},
      {"no END block", kwl(cat({headerBlk(), object(blk(0x42, polygon3()))})), -1,
       "test.hqm Corruption error in main\n"},
      {"unexpected tag in an object", geometryFile(object(blk(0x10, Bytes{}))), -1,
       "test.hqm unexpected tag (10) error in object\n"},
      {"unexpected tag in main", geometryFile(blk(0x42, polygon3())), -1,
       "test.hqm unexpected tag (42) error in main\n"},
      {"unexpected tag in the header", kwl(cat({blk(0x03, blk(0x2008, str("x"))), endBlk()})), -1,
       "test.hqm unexpected tag (2008) error in header\n"},
      {"unknown file type", kwl(cat({headerBlk(2, 7, 5), object(blk(0x42, polygon3())), endBlk()})), -1,
       "test.hqm unknown file type (5) error\n"},
      {"unknown file type in a later header",
       kwl(cat({headerBlk(), object(blk(0x42, polygon3())), headerBlk(2, 7, 9), endBlk()})), -1,
       "test.hqm unknown file type (9) error\n"},
      {"length code 3", onePatchFile(cat({u8({0x43, 0xC0, 0, 0, 0, 0})})), -1,
       "Got BAD ID TAG   KWL tag   43"},
      {"negative length", onePatchFile(rawBlk(0x43, -5, 2, polygon3())), -1,
       "Got BAD LENGTH   KWL tag   43, block length -5"},
      {"huge top-level length", kwl(rawBlk(0x03, 0x7FFFFFFF, 2, blk(0x2002, u8({2, 7})))), -1,
       "test.hqm Corruption error in header\n"},
      {"huge leaf inside a block", onePatchFile(blk(0x43, rawBlk(0x80, 0x7FFFFFF0, 2, f32({1})))), -1,
       "Nested Block size greater than parent block size."},
      {"fixed leaf of the wrong length", kwl(cat({blk(0x03, blk(0x2002, u8({2, 7, 0}))), endBlk()})), -1,
       "Got BAD LENGTH   KWL tag 2002, block length 3, expected 2"},
      {"vertex list not a whole number of vertices", onePatchFile(blk(0x43, blk(0x80, f32({1, 2, 3, 4})))),
       -1, "Got BAD LENGTH   KWL tag   80, block length 16, expected 12"},
      {"vertex list with normal and colour", onePatchFile(blk(0x43, blk(0x83, f32({1, 2, 3})))), -1,
       "test.hqm Corruption error on Vertex list\n"},
      {"vertex list with normal and colour in a newer file",
       onePatchFile(blk(0x43, blk(0x83, f32({1, 2, 3}))), 8), -1,
       "test.hqm Format error, Vertex list expected\n"},
      {"vertex list of another tag", onePatchFile(blk(0x43, blk(0x84, f32({1, 2, 3})))), -1,
       "Vertex list tag is not valid in file [test.hqm]\n"},
      {"polygon with two lists", onePatchFile(blk(0x43, cat({pool(3), pool(3)}))), -1,
       "test.hqm POLYGON block length error\n"},
      {"tristrip with two lists", onePatchFile(blk(0x44, cat({pool(3), pool(3)}))), -1,
       "test.hqm TRISTRIP block length error\n"},
      {"polystrip with two lists", onePatchFile(blk(0x45, cat({pool(3), pool(3)}))), -1,
       "test.hqm POLYSTRIP block length error\n"},
      {"unknown plain tag among pmesh lists", onePatchFile(blk(0x46, cat({pool(3), blk(0x29, Bytes{})}))), -1,
       "test.hqm Corruption error on connection list\n"},
      {"string of length 0", onePatchFile(cat({blk(0x2008, Bytes{}), polygon3()})), -1, "Got EMPTY STRING"},
      {"material name of length 0", onePatchFile(cat({blk(0x2030, u8({1})), polygon3()})), -1,
       "Got EMPTY STRING"},
      {"pmesh index past the pool",
       onePatchFile(blk(
           0x46, cat({pool(3), blk(0x47, kqtbin::cat({kqtbin::i32(0), kqtbin::i32(1), kqtbin::i32(3)}))}))),
       -1, "test.hqm PMESH vertex index 3 outside the vertex pool of 3 vertices\n"},
      {"negative pmesh index",
       onePatchFile(blk(0x46, cat({pool(3), blk(0x4E, cat({u8({3}), kqtbin::i32(-1)}))}))), -1,
       "test.hqm PMESH vertex index -1 outside the vertex pool of 3 vertices\n"},
      {"pcount 0", onePatchFile(blk(0x46, cat({pool(3), blk(0x4D, u8({0}))}))), -1,
       "PMESH connection list with 0 vertices per face"},
      {"connection list of a partial face",
       onePatchFile(blk(0x46, cat({pool(3), blk(0x47, cat({kqtbin::i32(0), kqtbin::i32(1)}))}))), -1,
       "test.hqm PMESH connection-list block length error\n"},
      {"strip list of pcount 0", onePatchFile(blk(0x46, cat({pool(3), blk(0x4E, u8({0}))}))), -1,
       "PMESH strip list with 0 vertices per face"},
      {"strip list of a partial index", onePatchFile(blk(0x46, cat({pool(3), blk(0x4E, u8({3, 0, 0}))}))), -1,
       "test.hqm PMESH strip-list block length error\n"},
      {"pmesh list of another tag", onePatchFile(blk(0x46, cat({pool(3), blk(0x49, Bytes{})}))), -1,
       "test.hqm Format error, unexpected tag (49) got when Pmesh connection list expected\n"},
      {"unknown block in a pmesh", onePatchFile(blk(0x46, cat({pool(3), blk(0x2038, Bytes{})}))), -1,
       "test.hqm Format error, Pmesh connection list expected\n"},
      {"text node shorter than its position", onePatchFile(blk(0x4B, blk(0x4C, f32({1, 2})))), -1,
       "Got BAD LENGTH   KWL tag   4c, block length 8, expected 12"},
      {"unexpected tag in a sphere list", onePatchFile(blk(0x48, blk(0x80, Bytes{}))), -1,
       "test.hqm unexpected tag (80) error in spherelist\n"},
      {"unexpected tag in a texture", materialFile(blk(0x10, blk(0x21, u8({1})))), -1,
       "test.hqm unexpected tag (21) error in texture\n"},
      {"unexpected tag in a ramp", materialFile(blk(0x30, blk(0x11, str("a")))), -1,
       "test.hqm unexpected tag (11) error in ramp\n"},
      {"unexpected tag in a boundary", geometryFile(blk(0x70, blk(0x42, Bytes{}))), -1,
       "test.hqm unexpected tag (42) error in boundary\n"},
      {"geometry in a material file", materialFile(object(blk(0x42, polygon3()))), -1,
       "test.hqm unexpected tag (40) error in main\n"},
      {"version error in a material", materialFile(blk(0x20, blk(0x29, Bytes{}))), -1,
       "test.hqm Version format error in material, unknown tag in known version\n"},
      {"environment block in a file of this version",
       materialFile(blk(0x20, blk(0x22, cat({u8({1}), str("e")})))), -1,
       "test.hqm unexpected tag (22) error in material\n"},
      {"environment block in a newer file",
       materialFile(blk(0x20, cat({blk(0x2008, str("m")), blk(0x22, cat({u8({1}), str("e")}))})), 8), 0,
       nullptr},
      {"truncated inside a leaf", kwl(cat({headerBlk(), u8({0x40, 0x00, 0x10, 0x36, 0x20, 0x01})})), -1,
       "prog Error: Error reading data block.\n"},
      {"boundary with two outlines", geometryFile(blk(0x70, cat({blk(0x46, pool(3)), blk(0x46, pool(4))}))),
       0, nullptr},
      {"block end where a file must go on", kwl(cat({headerBlk(), blk(0x40, Bytes{}), endBlk()})), 0,
       nullptr},
  };
  for (const Case& c : cases) {
    // A fresh log for each case keeps the messages of one read from satisfying, or spoiling, the
    // checks of the next.
    kqtmodel::Log log;
    // -9 is neither success (0) nor failure (-1), so a result that was not set cannot pass for
    // either.
    int result = -9;
    // The file comes back even when the read fails, holding whatever was built up to that point.
    // The result alone tells the two apart.
    qpfFilePtr file = kqtbin::readBody(c.bytes, &result);
    ASSERT_NE(file, nullptr) << c.what;
    EXPECT_EQ(result, c.result) << c.what << "\n" << log.text();
    // A clean read must leave the log completely empty, so a stray warning fails the case too.
    if (c.message == nullptr) {
      EXPECT_EQ(log.text(), "") << c.what;
    } else {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what << "\n" << log.text();
    }
    // The error code is checked for failed reads only. A read that succeeds with a message, such
    // as the one with bytes after END, is not held to it.
    if (c.result < 0) {
      EXPECT_EQ(qpgLogState.lastError, kErrFormat) << c.what;
    }
  }
}

// Every section's own errors: an unexpected known tag, an unknown plain tag
// in a file of this version, and a child longer than the section.
TEST_F(BinRead, EverySectionNamesItsErrors) {
  // A section is described by how to build a file around arbitrary inner blocks. The probes below
  // can then be the same for all sections, and only the name in the message changes.
  struct Section {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and must get all
    // they need from the argument.
    Bytes (*wrap)(const Bytes& inner);
    unsigned unexpected;  // a known tag the section refuses, 0 for none
  };
  // The wrappers build files of a version the reader knows, since a newer one would let the
  // unknown tag pass. To cover a further section, add its wrapper and the exact name the reader
  // prints, including case: "Line" and "Point-List" are spelt as in the messages.
  const Section sections[] = {
      {"header",
       [](const Bytes& in) {
         // The version block has to come before the probe. Without it the reader has no version
         // yet when it meets the unknown tag, and it would skip the tag instead of reporting it.
         return kwl(cat({blk(0x03, cat({blk(0x2002, u8({2, 7})), in})), endBlk()}));
       },
       0x18},
      {"object", [](const Bytes& in) { return geometryFile(object(in)); }, 0x18},
      {"lod", [](const Bytes& in) { return geometryFile(object(blk(0x41, in))); }, 0x18},
      {"patch", [](const Bytes& in) { return onePatchFile(in); }, 0x18},
      {"spherelist", [](const Bytes& in) { return onePatchFile(blk(0x48, in)); }, 0x18},
      {"Line", [](const Bytes& in) { return onePatchFile(blk(0x4A, in)); }, 0},
      {"Point-List", [](const Bytes& in) { return onePatchFile(blk(0x50, in)); }, 0},
      {"text", [](const Bytes& in) { return onePatchFile(blk(0x4B, in)); }, 0x18},
      {"texture", [](const Bytes& in) { return materialFile(blk(0x10, in)); }, 0x23},
      {"material", [](const Bytes& in) { return materialFile(blk(0x20, in)); }, 0x18},
      {"ramp", [](const Bytes& in) { return materialFile(blk(0x30, in)); }, 0x18},
      {"boundary", [](const Bytes& in) { return geometryFile(blk(0x70, in)); }, 0x18},
  };
  for (const Section& section : sections) {
    const std::string name = section.name;
    struct Probe {
      Bytes inner;
      std::string message;
    };
    // The second probe claims 200 bytes for a name while the file holds only a few more. It must
    // be reported under the name of the section that holds it, not just as a bad block.
    std::vector<Probe> probes = {
        {blk(0x29, Bytes{}), "test.hqm Version format error in " + name + ", unknown tag in known version\n"},
        {rawBlk(0x2008, 200, 0, str("x")), "test.hqm Corruption error in " + name + "\n"},
    };
    // Line and Point-List have no entry for a refused known tag, so they get two probes and the
    // others three.
    if (section.unexpected != 0) {
      char text[64];
      // The reader prints tags in lower-case hexadecimal without a prefix, so %x turns 0x18 into
      // "18" as the log has it.
      std::snprintf(text, sizeof text, "unexpected tag (%x) error in ", section.unexpected);
      probes.push_back({blk(section.unexpected, u8({1})), "test.hqm " + std::string(text) + name + "\n"});
    }
    // The probes are read one at a time, because the first error ends a read and would hide the
    // messages of the others.
    for (const Probe& probe : probes) {
      kqtmodel::Log log;
      int result = -9;
      qpfFilePtr file = kqtbin::readBody(section.wrap(probe.inner), &result);
      EXPECT_EQ(result, -1) << name;
      EXPECT_NE(log.text().find(probe.message), std::string::npos) << probe.message << "\n" << log.text();
    }
  }
}

// Pins the limit from both sides: nine boundaries inside each other are read in full, a tenth is
// refused. The blocks are otherwise valid, so depth is the only reason to fail.
TEST_F(BinRead, NestingDeeperThanTheStackIsCorrupt) {
  for (const int levels : {9, 10}) {
    Bytes bound;
    // Wraps from the inside out. The innermost body is empty and each level adds its 3-byte
    // header, so the bodies grow 0, 3, 6 and so on, and no length is near a limit of its own.
    for (int i = 0; i < levels; ++i) bound = blk(0x70, bound);
    kqtmodel::Log log;
    int result = -9;
    qpfFilePtr file = kqtbin::readBody(geometryFile(bound), &result);
    if (levels == 9) {
      EXPECT_EQ(result, 0) << log.text();
      int depth = 0;
      // Counts the levels that arrived by following first children, so a read that succeeded but
      // dropped or flattened levels would be noticed.
      for (qpfBound* b = file->bound; b != nullptr; b = b->firstChild) ++depth;
      EXPECT_EQ(depth, 9);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_NE(log.text().find("Got TOO DEEP     KWL tag   70"), std::string::npos) << log.text();
      // After the failure not even the outer nine boundaries hang on the file: a tree that could
      // not be finished is not handed out in part.
      EXPECT_EQ(file->bound, nullptr);
    }
  }
}

// A large surface named once and copied into many tiny patches is held to
// a budget that grows with the input (16 MiB plus 16 times the bytes read).
TEST_F(BinRead, SurfaceCopiesIntoPatchesAreBudgeted) {
  // 256 KiB of surface data, stored once in the file and copied into each patch. 50 patches need
  // 12.5 MiB, which is under the fixed 16 MiB. 100 patches need 25 MiB, while the budget is 16 MiB
  // plus 16 times about 256 KiB, some 20 MiB. A change to either constant of the budget may need
  // new patch counts here.
  const Bytes special = blk(0x2037, Bytes(256 * 1024, 7));
  for (const int patches : {50, 100}) {
    Bytes body = cat({blk(0x2036, u8({0})), special});
    // An empty patch costs 3 bytes in the file yet takes a full copy of the surface, which is the
    // imbalance the budget bounds.
    for (int i = 0; i < patches; ++i) body = cat({body, blk(0x42, Bytes{})});
    kqtmodel::Log log;
    int result = -9;
    qpfFilePtr file = kqtbin::readBody(geometryFile(blk(0x40, body)), &result);
    EXPECT_EQ(result, patches == 50 ? 0 : -1) << patches;
    // The message must appear for 100 patches and must be absent for 50, so this one comparison
    // covers both directions.
    EXPECT_EQ(log.text().find("surface copies exceed") != std::string::npos, patches == 100) << log.text();
  }
}

// Face and node counts are not stored in the file. The reader works them out from the block
// length, the vertices per face and the precision, and each list here has a length that yields
// exactly two.
TEST_F(BinRead, ListsAndNodesByLength) {
  int result = -9;
  // A 0x4D list opens with one byte for the vertices per face, 4 here. The remaining 32 bytes are
  // eight indices, and 32 / (4 * 4) gives two faces.
  const Bytes quads = cat({u8({4}), kqtbin::i32(0), kqtbin::i32(1), kqtbin::i32(2), kqtbin::i32(3),
                           kqtbin::i32(3), kqtbin::i32(2), kqtbin::i32(1), kqtbin::i32(0)});
  // A 0x47 list has no such byte, as its faces are triangles by definition: 24 bytes / 12 gives
  // two faces.
  const Bytes tris =
      cat({kqtbin::i32(0), kqtbin::i32(1), kqtbin::i32(2), kqtbin::i32(2), kqtbin::i32(1), kqtbin::i32(3)});
  qpfFilePtr file =
      kqtbin::readBody(onePatchFile(blk(0x46, cat({pool(4), blk(0x47, tris), blk(0x4D, quads)}))), &result);
  ASSERT_EQ(result, 0);
  qpfGeometry* mesh = qpfGetFrstGeometry(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get()))));
  qpfCList* first = qpfGetFrstCList(mesh);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pcount, 3);
  EXPECT_EQ(first->faceCount, 2);
  qpfCList* second = qpfGetNextCList(first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->pcount, 4);
  EXPECT_EQ(second->faceCount, 2);
  // The index order within the faces is kept as in the file, and the leading count byte is not
  // taken for part of an index.
  EXPECT_EQ(kqtmodel::facesOf(second), (std::vector<int32_t>{0, 1, 2, 3, 3, 2, 1, 0}));

  // A double-precision file's sphere data of 64 bytes holds two nodes.
  const Bytes doubleHeader = blk(0x03, cat({blk(0x2002, u8({2, 7})), blk(0x2006, u8({1}))}));
  // A sphere node is four numbers, the radius last. As doubles they take 32 bytes, so 64 bytes are
  // two nodes. Read as floats, the same block would pass for four nodes, so the count shows that
  // the precision from the header was applied. The second radius is the eighth number.
  const Bytes spheres = blk(0x48, blk(0x49, kqtbin::f64({1, 2, 3, 4, 5, 6, 7, 8})));
  // The new file takes the place of the first one, so mesh, first and second must not be used from
  // here on.
  file = kqtbin::readBody(kwl(cat({doubleHeader, object(blk(0x42, spheres)), endBlk()})), &result);
  ASSERT_EQ(result, 0);
  qpfGeometry* list = qpfGetFrstGeometry(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get()))));
  EXPECT_EQ(qpfGetSphereNodeCount(list), 2);
  EXPECT_EQ(qpfGetNextSphere(qpfGetFrstSphere(list))->radius, 8.0f);
  EXPECT_EQ(file->precision, 1);
}

TEST_F(BinRead, StringsAndTextNodes) {
  kqtmodel::Log log;
  // The two warnings looked for below are not errors, so the level is raised to have them logged.
  qpgLogState.warningLevel = 3;
  int result = -9;
  // The first node has three characters after its 12-byte position and no terminator. The second
  // is exactly 12 bytes, a position with no text at all, which is valid and gives a null string
  // rather than an empty one.
  const Bytes text =
      blk(0x4B, cat({blk(0x4C, cat({f32({1, 2, 3}), u8({'a', 'b', 'c'})})), blk(0x4C, f32({4, 5, 6}))}));
  qpfFilePtr file = kqtbin::readBody(
      onePatchFile(cat({blk(0x2008, u8({'n', 'a', 'm', 'e'})), blk(0x2038, u8({1})), text})), &result);
  ASSERT_EQ(result, 0);
  qpfPatch* patch = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get())));
  // A string without a terminator gives up its last character to make room for one: the four bytes
  // of "name" become "nam", and "abc" in the text node becomes "ab".
  EXPECT_STREQ(patch->name, "nam");
  EXPECT_NE(log.text().find("String was not null terminated: truncated to nam"), std::string::npos);
  // The skip warning prints the tag in decimal, unlike the error messages: 8248 is 0x2038.
  EXPECT_NE(log.text().find("prog Warning: Skipping block with token 8248, length 1\n"), std::string::npos);
  qpfTextNode* first = qpfGetFrstText(qpfGetFrstGeometry(patch));
  EXPECT_STREQ(first->string, "ab");
  EXPECT_EQ(qpfGetNextText(first)->string, nullptr);
  EXPECT_EQ(qpfGetNextText(first)->position[2], 6.0f);
}

TEST_F(BinRead, VertexFormatsAgainstTheLayout) {
  // Tag 0x89 is the plain list 0x80 with the bits 1 for normals and 8 for texture co-ordinates. A
  // vertex is then 3 + 3 + 2 = 8 floats, and the 16 floats here make two vertices.
  const Bytes normalTexture =
      onePatchFile(blk(0x43, blk(0x89, f32({0, 0, 0, 0, 0, 1, 0.25f, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0}))));
  // The same list under an object whose surface states format 9. This lets the second part see
  // that value rewritten to the format actually kept.
  const Bytes withFormat = kwl(cat(
      {headerBlk(),
       blk(0x40, cat({blk(0x2036, u8({9})), blk(0x42, blk(0x43, blk(0x89, f32({0, 0, 0, 0, 0, 1, 0.25f, 0.5f,
                                                                               1, 0, 0, 0, 0, 1, 0, 0}))))})),
       endBlk()}));
  // A layout without texture co-ordinates and without override refuses the
  // file as an error, never by ending the program.
  qpfFreeAllVertices();
  // The vertex layout belongs to the program, not to a file. The vertices are freed before each
  // change of it, and the file of each part lives in its own scope so that it is gone by then.
  ASSERT_EQ(qpfSetVertexFlag(1, 0, 0), 0);
  {
    kqtmodel::Log log;
    int result = -9;
    qpfFilePtr file = kqtbin::readBody(normalTexture, &result);
    EXPECT_EQ(result, -1);
    // The two numbers are the layout asked for, 1, and the format found in the file, 9.
    EXPECT_NE(log.text().find("pfile Fatal Error! Vertex load flags set wrong (1 9)\n"), std::string::npos);
  }
  // With the override, a layout of points and textures keeps the textures
  // and drops the normals; the surface's format becomes 8.
  qpfFreeAllVertices();
  // 8 asks for textures only, and the last argument is the override that lets the reader fit the
  // file to the layout instead of refusing it.
  ASSERT_EQ(qpfSetVertexFlag(8, 0, 1), 0);
  {
    int result = -9;
    qpfFilePtr file = kqtbin::readBody(withFormat, &result);
    ASSERT_EQ(result, 0);
    qpfObject* o = qpfGetFrstObject(file.get());
    EXPECT_EQ(o->vertexFlags, 8);
    qpfGeometry* g = qpfGetFrstGeometry(qpfGetFrstPatch(qpfGetFrstLOD(o)));
    float uv[2];
    // The first vertex holds its texture pair as the seventh and eighth floats. Getting 0.25 and
    // 0.5 back shows that the three normal values before it were stepped over and not taken for
    // the pair.
    qpfGetVertexTexture(qpfGetFrstVERTEX(g), uv);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.5f);
  }
  qpfFreeAllVertices();
  // Leaves a layout that takes normals, colours and textures together (1, 2 and 8), because the
  // narrow one would otherwise still apply to reads after this test.
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 1, 0), 0);
}

TEST_F(BinRead, HeaderValuesAndKeepVersion) {
  // Each header leaf carries values that differ from one another, so a mix-up of fields shows. The
  // minor version 5 is below the reader's own and must be kept as read.
  const Bytes bytes =
      kwl(cat({blk(0x03, cat({blk(0x2002, u8({2, 5})), blk(0x2003, u8({3, 4, 95})), blk(0x2004, u8({11, 12})),
                              blk(0x2005, f32({0.5f})), blk(0x2009, u8({1})), blk(0x0000, u8({'c'}))})),
               object(blk(0x42, polygon3())), endBlk()}));
  int result = -9;
  qpfFilePtr file = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(file->versionMinor, 5);
  // The year is stored as the third date byte stands, 95, without a century added.
  EXPECT_EQ(file->year, 95);
  EXPECT_EQ(file->minute, 12);
  EXPECT_EQ(file->scale, 0.5f);
  EXPECT_EQ(file->units, 1);
  EXPECT_EQ(file->headerRead, 1);
  ASSERT_NE(file->comment, nullptr);
  // The comment is one byte without a terminator. It is kept as data with a length, so nothing is
  // cut off as it would be from a name.
  EXPECT_EQ(file->comment->length, 1);
}

TEST_F(BinRead, OldGeometryFilesCarryMaterialsAtTheTop) {
  // A valid ramp block, so that its place at the top of a geometry file is the only thing that can
  // be refused.
  const Bytes ramp = blk(0x30, cat({blk(0x2008, str("sky")), blk(0x31, f32({1, 0, 0, 0, 0, 1}))}));
  // The rule changes between these two versions: up to 4 the ramp is accepted and attached to the
  // file, from 5 on the same bytes are an error and no ramp is kept.
  for (const unsigned minor : {4u, 5u}) {
    kqtmodel::Log log;
    int result = -9;
    qpfFilePtr file =
        kqtbin::readBody(geometryFile(cat({ramp, object(blk(0x42, polygon3()))}), minor), &result);
    EXPECT_EQ(result, minor == 4 ? 0 : -1) << log.text();
    EXPECT_EQ(qpfGetFrstRamp(file.get()) != nullptr, minor == 4);
  }
}

TEST_F(BinRead, ProfilesDifferAtTheEnd) {
  // One extra byte after END turns the 82-byte file into one of 83 bytes, the number both
  // positions in the message below show.
  const Bytes trailing = cat({onePatchFile(polygon3()), u8({0})});
  for (const kqt::Edition* edition :
       {&kqt::kEditionHqm, &kqt::kEditionKwl, &kqt::kEditionConverterEarliest}) {
    // The edition is a global setting that changes how the next reads behave. It is set before
    // each read and put back at the end of the test.
    kqt::qSetEdition(*edition);
    kqtmodel::Log log;
    int result = -9;
    qpfFilePtr file = kqtbin::readBody(trailing, &result);
    // The editions fall into two kinds. With this flag the END block must be the last thing in the
    // file and one byte more is an error; without it the extra byte is tolerated and the read
    // succeeds.
    if (edition->binEndAtFileEnd) {
      EXPECT_EQ(result, -1) << edition->profileName;
      EXPECT_NE(log.text().find("done tag not at end of file,end of file 83, current position 83"),
                std::string::npos)
          << log.text();
      // The block-end line is a trace and appears only while the monitor is on. It is switched off
      // again right after the read, to keep traces out of the next one.
      qpgLogState.monitorMask = kMonitorBinRead;
      file = kqtbin::readBody(onePatchFile(polygon3()), &result);
      qpgLogState.monitorMask = 0;
      EXPECT_EQ(result, 0) << edition->profileName;
      // The end of the file closes the base of the block stack.
      EXPECT_NE(
          log.text().find("test.hqm - Got BLOCK END  Old Depth 0, end point 82 position 82, New Depth -1\n"),
          std::string::npos)
          << log.text();
      // A file without END there ends at the base of the block stack.
      file = kqtbin::readBody(kwl(cat({headerBlk(), object(blk(0x42, polygon3()))})), &result);
      EXPECT_EQ(result, -1);
      EXPECT_NE(log.text().find("test.hqm Format error, unexpected end of file.\n"), std::string::npos);
    } else {
      EXPECT_EQ(result, 0);
    }
  }
  // The newest converter build reads the environment block.
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  int result = -9;
  // In the HQM edition a version 8 file with this block also reads without error, but the block is
  // just passed over. The name checked below is what shows that this edition takes it in; the byte
  // ahead of the string is not part of the name.
  qpfFilePtr file = kqtbin::readBody(
      materialFile(blk(0x20, cat({blk(0x2008, str("m")), blk(0x22, cat({u8({1}), str("env")}))})), 8),
      &result);
  EXPECT_EQ(result, 0);
  ASSERT_NE(qpfGetFrstMaterial(file.get()), nullptr);
  EXPECT_STREQ(qpfGetFrstMaterial(file.get())->environmentName, "env");
  {
    // ... and calls a patch a geogroup.
    kqtmodel::Log log;
    // Only the wording matters here. The same input gives "in patch" with the HQM edition.
    file = kqtbin::readBody(onePatchFile(cat({blk(0x29, Bytes{}), polygon3()})), &result);
    EXPECT_NE(log.text().find("test.hqm Version format error in geogroup, unknown tag in known version\n"),
              std::string::npos)
        << log.text();
  }
  // Tests that follow expect HQM names and rules, so the global edition goes back.
  kqt::qSetEdition(kqt::kEditionHqm);
}

// The lengths follow from the one triangle: 36 bytes of points, 39 with the list header, 42 with
// the polygon header, then 42 + 3 for the patch header + 4 for the surface byte's block = 49 for
// the object. Vertex type 128 is tag 0x80.
TEST_F(BinRead, MonitorTraces) {
  kqtmodel::Log log;
  qpgLogState.monitorMask = kMonitorBinRead;
  int result = -9;
  qpfFilePtr file = kqtbin::readBody(onePatchFile(polygon3()), &result);
  EXPECT_EQ(result, 0);
  const std::string text = log.text();
  // Each trace is looked up by itself, so their order in the log is not tested.
  for (const char* trace :
       {"prog MONITOR: Reading header section of length ", "Reading object section of length 49.\n",
        "Reading patch section of length 42.\n", "Reading polygon section of length 39.\n",
        "Reading vertex list section of length 36, vertex types 128.\n",
        "test.hqm - Got KNOWN IND    KWL tag   40, block length 49 position ",
        "test.hqm - Got BLOCK END  Old Depth 3, end point ", "Read end of file tag.\n"}) {
    EXPECT_NE(text.find(trace), std::string::npos) << trace << "\n" << text;
  }
}

// Every prefix of a valid file fails cleanly, each in a fresh buffer.
TEST_F(BinRead, EveryPrefixFailsCleanly) {
  qpfFilePtr model(kqtbin::richGeometry());
  const Bytes whole = kqtbin::writeBody(model.get());
  // Stops one byte short of the whole file, as only that one may succeed. Lengths from 0 up are
  // tried, so the cut falls inside headers and leaves as well as between blocks.
  for (size_t n = 0; n < whole.size(); ++n) {
    kqtmodel::Log log;
    int result = -9;
    // The prefix is copied into a buffer of exactly n bytes. A read past its end then leaves the
    // allocation, where a memory checker can see it, instead of hitting the rest of the valid
    // file.
    qpfFilePtr file = kqtbin::readBody(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), &result);
    EXPECT_NE(result, 0) << n;
  }
}

// Damaged bytes anywhere: every result is a clean success or failure.
TEST_F(BinRead, DamagedBytesNeverCrash) {
  qpfFilePtr model(kqtbin::richGeometry());
  const Bytes whole = kqtbin::writeBody(model.get());
  // Starts at 8 to leave the lead of the file intact; damage is wanted in the blocks behind it.
  for (size_t i = 8; i < whole.size(); ++i) {
    // The three masks hit different things. 0xFF changes every bit of the byte, 0x80 in the high
    // byte of a tag word turns the one-byte length form into the four-byte one, and 0x01 makes a
    // neighbouring tag, such as polygon 0x43 out of patch 0x42.
    for (const uint8_t flip : {0xFF, 0x80, 0x01}) {
      kqtmodel::Log log;
      Bytes damaged = whole;
      damaged[i] ^= flip;
      int result = -9;
      // Goes through the check as well as the read, because damage the reader accepts, such as
      // changed values, still has to pass through the check without harm.
      qpfFilePtr file = kqtbin::readChecked(damaged, &result);
      // Which of the two results comes is left open, since a changed co-ordinate is still a valid
      // file. The starting value -9 would fail.
      EXPECT_TRUE(result == 0 || result == -1) << i;
    }
  }
}

}  // namespace

namespace {

// The load counts what it reads and spares the check's walks only when the
// read holds nothing the check removes; either way the file it gives, and
// its counts, are those of the plain read followed by the whole check.
TEST_F(BinRead, CountsGatheredByTheReadMatchTheCheckedWalk) {
  // The expected flag says whether the read may vouch for its own counts. It must be false as soon
  // as the model holds one thing that the check would take out.
  struct SpoilCase {
    const char* name;
    void (*spoil)(qpfFile*);  // what is added to the rich model, or nothing
    bool counted;
  };
  // One clean model and one for each kind of thing the check removes: a polygon of two vertices, a
  // patch without geometry, and a list of no faces. In the last, the mesh also has a full list, so
  // the fault lies in one list and not in the mesh as a whole.
  const SpoilCase cases[] = {
      {"clean", nullptr, true},
      {"degenerate polygon",
       [](qpfFile* f) { qpfAddGeometry(kqtbin::simplePatch(f), kqtmodel::withVertices(qpfCreatePolygon(), 2)); },
       false},
      {"empty patch", [](qpfFile* f) { (void)kqtbin::simplePatch(f); }, false},
      {"pmesh keeping a full list beside an empty one",
       [](qpfFile* f) {
         qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 3);
         qpfAddCList(mesh, kqtmodel::clistOf(3, {0, 1, 2}));
         qpfAddCList(mesh, qpfCreateCList(3, 0));
         qpfAddGeometry(kqtbin::simplePatch(f), mesh);
       },
       false},
  };
  for (const SpoilCase& c : cases) {
    SCOPED_TRACE(c.name);
    qpfFilePtr model(kqtbin::richGeometry());
    // The spoiling is done before writing and no check is run in between, so the unwanted parts
    // really are in the bytes.
    if (c.spoil != nullptr) c.spoil(model.get());
    const Bytes bytes = kqtbin::writeBody(model.get());

    // The long way round, step by step: open, read with a summary, then check in full. readChecked
    // below takes the normal load path over the same bytes, and the two must agree.
    qpfFilePtr plain(qpfOpenFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "t.hqm"), "t.hqm"));
    ASSERT_NE(plain, nullptr);
    qpfReadSummary summary{};
    ASSERT_EQ(qpfBreadFileBodySummary(plain.get(), &summary), 0);
    EXPECT_EQ(summary.counted, c.counted);
    // Called without the summary, so it cannot use the counts from the read and has to walk the
    // model.
    ASSERT_EQ(qpfCheckFile(plain.get()), 0);  // the whole check, walks and all

    int result = -9;
    qpfFilePtr loaded = kqtbin::readChecked(bytes, &result);
    ASSERT_EQ(result, 0);
    // The counts are compared slot by slot, so a failure names the one that is wrong.
    for (int slot = 0; slot < kqpfCountSlots; ++slot) {
      EXPECT_EQ(loaded->counts[slot], plain->counts[slot]) << "slot " << slot;
    }
    // Equal counts could still hide a different model. Writing both files out compares their
    // content, including what the check removed.
    EXPECT_EQ(kqtbin::writeBody(loaded.get()), kqtbin::writeBody(plain.get()));
  }
}

}  // namespace

namespace {

// A geometry block that lies whole in the input window is decoded in
// place; with the monitor on every block goes through the header reads one
// by one. Both give the same result, reports and records, for clean
// geometry, geometry the in-place decoding hands on, damaged geometry, and
// runs of geometries whose next header differs in each way it can.
TEST_F(BinRead, GeometryDecodedInPlaceReadsAsBlockByBlock) {
  // Three vertices of five floats, a point and its texture pair, to go with tag 0x88.
  const Bytes texturedPoints = f32({0, 0, 0, 0.5f, 0.25f, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0});
  const Bytes polygonList = blk(0x80, f32({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // The list block is 36 + 3 = 39 bytes. Cases built with rawBlk claim this length, or one more,
  // in a length form of their own choosing.
  const auto listBytes = static_cast<int64_t>(polygonList.size());
  Bytes manyPolygons;
  // Enough triangles that some straddle the reader's 64 KiB window.
  for (int i = 0; i < 2000; ++i) {
    const auto x = static_cast<float>(i);
    // Each triangle takes 42 bytes, so 2000 of them make 84 000, more than one window of 65 536.
    // The co-ordinates change with i, so a triangle lost or read twice at the window's edge alters
    // the written file.
    manyPolygons = cat({manyPolygons, blk(0x43, blk(0x80, f32({x, 0, 0, x + 1, 0, 0, x, 1, 0.5f})))});
  }
  struct Fixture {
    const char* what;
    Bytes geometry;
  };
  // The first group alters the list inside a single geometry. A list that claims 40 bytes where 36
  // follow must not be decoded past its geometry, and 16 bytes of points are no whole number of
  // 12-byte vertices. The second group puts a good triangle first, so that the header under test
  // is met in the middle of a run; the one past its patch claims 40 bytes where 39 are left.
  const Fixture fixtures[] = {
      {"triangle", polygon3()},
      {"textured tristrip", blk(0x44, blk(0x88, texturedPoints))},
      {"polystrip of two-byte list length", blk(0x45, rawBlk(0x80, 36, 1, f32({0, 0, 0, 1, 0, 0, 0, 1, 0})))},
      {"empty list", blk(0x43, blk(0x80, Bytes{}))},
      {"no list", blk(0x43, Bytes{})},
      {"many triangles", manyPolygons},
      {"list shorter than its geometry", blk(0x43, cat({blk(0x80, f32({0, 0, 0, 1, 0, 0, 0, 1, 0})), u8({0})}))},
      {"list of a partial vertex", blk(0x43, blk(0x80, f32({0, 0, 0, 1})))},
      {"normals with colours", blk(0x43, blk(0x83, f32({0, 0, 0, 1, 0, 0, 0, 1, 0, 0})))},
      {"list claiming past its geometry", blk(0x43, rawBlk(0x80, 40, 0, f32({0, 0, 0, 1, 0, 0, 0, 1, 0})))},
      {"another block in place of the list", blk(0x43, blk(0x31, u8({1})))},
      {"attribute word in place of the list", blk(0x43, blk(0x2080, f32({0, 0, 0})))},
      // Runs of geometries, whose headers after the first are taken apart
      // from the section loop: each way the next header can differ.
      {"triangle, tristrip, polystrip", cat({polygon3(), blk(0x44, polygonList), blk(0x45, polygonList)})},
      {"triangle, then a surface name", cat({polygon3(), blk(0x2008, str("n")), polygon3()})},
      {"triangle, then an unknown block", cat({polygon3(), blk(0x2050, polygonList), polygon3()})},
      {"triangle, then a pmesh", cat({polygon3(), blk(0x46, pool(3)), polygon3()})},
      {"triangle, then bit 12 set", cat({polygon3(), rawBlk(0x1043, listBytes, 0, polygonList)})},
      {"triangle, then the two-byte and four-byte forms",
       cat({polygon3(), rawBlk(0x43, listBytes, 1, polygonList), rawBlk(0x43, listBytes, 2, polygonList)})},
      {"triangle, then a negative length", cat({polygon3(), rawBlk(0x43, -1, 2, polygonList)})},
      {"triangle, then one past its patch", cat({polygon3(), rawBlk(0x43, listBytes + 1, 0, polygonList)})},
      {"triangle, then bits 8 to 11 set", cat({polygon3(), rawBlk(0x0143, listBytes, 0, polygonList)})},
      {"triangle, then a header cut at the end", cat({polygon3(), u8({0x43})})},
      {"triangle, then a damaged one", cat({polygon3(), blk(0x43, blk(0x80, f32({0, 0})))})},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    const Bytes bytes = onePatchFile(f.geometry);
    // Slot 0 holds the run with in-place decoding, slot 1 the run with the monitor on.
    std::string reports[2];
    int results[2] = {-9, -9};
    Bytes written[2];
    for (int monitored = 0; monitored < 2; ++monitored) {
      kqtmodel::Log log;
      // Turning the monitor on is what forces the block-by-block path; the input is identical in
      // both runs.
      qpgLogState.monitorMask = monitored != 0 ? kMonitorBinRead : 0;
      qpfFilePtr file = kqtbin::readChecked(bytes, &results[monitored]);
      qpgLogState.monitorMask = 0;
      // The monitored run alone writes traces. They are taken out so that only errors and warnings
      // are compared.
      reports[monitored] = kqtbin::withoutMonitorLines(log.text());
      // A failed read has no model worth comparing and leaves its slot empty. The results are
      // compared as well, so a failure in just one run cannot slip by.
      if (results[monitored] == 0) written[monitored] = kqtbin::writeBody(file.get());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(written[0], written[1]);
  }
}

// Lists far longer than the reader's window are read in pieces, partly
// straight from the stream: through memory (a known size) and through a pipe
// (an unknown one) the model comes back the same, and an index outside the
// pool is found in any piece, the first one reported.
TEST_F(BinRead, LongListsReadInPieces) {
  // Valid indices are 0 to 5999. At 12 bytes a vertex the pool alone is longer than the 65
  // 536-byte window.
  constexpr int32_t kVertices = 6000;  // a pool of 72 000 bytes
  // 1 200 000 indices: over 4 MiB, an array populated before its read by
  // four threads, each a quarter.
  constexpr int32_t kFaces = 400000;
  qpfFilePtr model(qpfNewFile("test.hqm"));
  qpfGeometry* mesh = qpfCreatePmesh();
  for (int32_t i = 0; i < kVertices; ++i) {
    qpfVertex* v = qpfCreateVertex();
    const float point[3] = {static_cast<float>(i), static_cast<float>(i % 7), 0.25f};
    qpfSetVertexPoint(v, point);
    qpfAddVERTEX(mesh, v);
  }
  qpfCList* faces = qpfCreateCList(3, kFaces);
  int32_t* indices = qpfGetCListIndices(faces);
  // The product needs 64 bits: 1 199 999 * 7919 is about 9.5 thousand million, far past int32. The
  // remainder is back in the range 0 to 5999, and the jumps between neighbours make a misplaced
  // piece visible.
  for (int32_t i = 0; i < 3 * kFaces; ++i) indices[i] = static_cast<int32_t>(int64_t{i} * 7919 % kVertices);
  qpfAddCList(mesh, faces);
  // 20 000 indices are 80 000 bytes, so the strip list is longer than the window too.
  qpfSList* strip = qpfCreateSList(3, 20000);
  for (int32_t i = 0; i < 20000; ++i) strip->indices[i] = (i * 31) % kVertices;
  qpfAddSList(mesh, strip);
  qpfAddGeometry(kqtbin::simplePatch(model.get()), mesh);
  const Bytes whole = kqtbin::writeBody(model.get());

  {
    int result = -9;
    qpfFilePtr back = kqtbin::readBody(whole, &result);
    ASSERT_EQ(result, 0);
    // Writing the model back must give the very same bytes, which compares every index and vertex
    // at once.
    EXPECT_EQ(kqtbin::writeBody(back.get()), whole);
  }
  {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writer needs its own thread. A pipe holds far less than these nearly 5 MB, so writing
    // all of it before the read began would block for good.
    std::thread writer([&] {
      FILE* out = ::fdopen(fds[1], "wb");
      // qpfBreadFileBody starts behind the first 8 bytes of the file, so they are not sent.
      std::fwrite(whole.data() + 8, 1, whole.size() - 8, out);
      // Closing the write end is what gives the reader its end of file.
      std::fclose(out);
    });
    FILE* in = ::fdopen(fds[0], "rb");
    qpfFilePtr piped(qpfNewFile("pipe"));
    piped->stream = qflOpenStream(in, false, "pipe");
    const int result = qpfBreadFileBody(piped.get());
    // The join comes before the result is asserted. An assertion that returned earlier would
    // destroy a running thread object, and that ends the program.
    writer.join();
    (void)qflClose(piped->stream);
    // The stream has just been closed here, so the file must not keep a pointer to it for its own
    // clean-up.
    piped->stream = nullptr;
    std::fclose(in);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(kqtbin::writeBody(piped.get()), whole);
  }

  // The same pool and a connection list with indices set outside it.
  struct Bad {
    const char* what;
    // Places count indices, not bytes: place 20 000 starts at byte 80 000 of the list.
    std::vector<std::pair<int32_t, int32_t>> set;  // place, value
    const char* message;
  };
  Bytes points;
  for (int32_t i = 0; i < kVertices; ++i) {
    const Bytes point = f32({static_cast<float>(i), 0, 0});
    points.insert(points.end(), point.begin(), point.end());
  }
  // The report must name the first bad index in list order, wherever the pieces fall. -5 at byte
  // 80 000 comes before 9000 at byte 280 000, in another piece. 7000 is reported although its
  // neighbour 100 000 is further outside, so finding the largest value is not enough. 6000 is the
  // smallest value that is too large, and it stands in the very last place.
  const Bad bads[] = {
      {"in the last piece", {{3 * kFaces - 1, kVertices}}, "index 6000 outside the vertex pool of 6000"},
      {"in the first and a later piece", {{20000, -5}, {70000, 9000}}, "index -5 outside"},
      {"two in one piece, the later larger", {{40000, 7000}, {40001, 100000}}, "index 7000 outside"},
      {"in the half the other thread populated", {{1000000, 6001}}, "index 6001 outside"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.what);
    // Each case starts from a new copy of the good indices, so bad values do not add up from case
    // to case. The source belongs to model, which has to live until the loop ends.
    std::vector<int32_t> list(indices, indices + 3 * kFaces);
    for (const auto& [place, value] : b.set) list[static_cast<size_t>(place)] = value;
    Bytes listBytes(list.size() * 4);
    // Copies the integers in the machine's own byte order, which matches the file's little-endian
    // order only on a little-endian machine.
    std::memcpy(listBytes.data(), list.data(), listBytes.size());
    kqtmodel::Log log;
    int result = -9;
    const Bytes bytes = onePatchFile(blk(0x46, cat({blk(0x80, points), blk(0x47, listBytes)})));
    qpfFilePtr file = kqtbin::readBody(bytes, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.text().find(b.message), std::string::npos) << log.text();
  }
}

}  // namespace
