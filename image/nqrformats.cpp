// The format table, detection through it and the body dispatch.
#include "image/nqrformats.h"

#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "image/piopacity.h"
#include "image/pibmp.h"
#include "image/pigif.h"
#include "image/pinqrrw.h"
#include "image/pipxw.h"
#include "image/pisgi.h"
#include "image/pitga.h"
#include "image/pitiff.h"
#include "image/piwqkrw.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// Content tests first, then the name tests, as detection must try them.
constexpr NqrFormatOps kTable[] = {
    {kNqrFormatGif, NQRisGIF, NQRloadGIF, nullptr},
    {kNqrFormatBmp, NQRisBMP, NQRloadBMP, NQRsaveBMP},
    {kNqrFormatSgi, NQRisSGI, NQRloadSGI, NQRsaveSGI},
    {kNqrFormatNqr, NQRisNQR, NQRreadBody, NQRwriteBody},
    {kNqrFormatWqk, NQRisWQK, NQRloadWQK, NQRsaveWQK},
    {kNqrFormatTga, NQRisTGA, NQRloadTGA, NQRsaveTGA},
    {kNqrFormatTiff, NQRisTIFF, NQRloadTIFF, nullptr},
    {kNqrFormatPxw, NQRisPXW, NQRloadPXW, NQRsavePXW},
};

}  // namespace

// The span views a constexpr array with static storage, so callers may keep it for the whole run.
std::span<const NqrFormatOps> NQRformatTable() { return kTable; }

const NqrFormatOps* NQRformatOps(int32_t format) {
  // The table keeps its bundle row in every build, so number 7 has to be turned away before the
  // search.
  if (format == kNqrFormatWqk && !NQRknowsBundles()) return nullptr;
  // Rows stand in detection order, so a format number is not an index: kTable[6] is the TIFF row,
  // while format 6 is nqr.
  for (const NqrFormatOps& row : kTable)
    if (row.format == format) return &row;
  return nullptr;
}

int NQRfileFormat(const qflFile* file) {
  if (file == nullptr) return kNqrFormatUnknown;
  for (const NqrFormatOps& row : kTable) {
    // The img2pxw build has no bundle module: to it a bundle is unknown.
    if (row.format == kNqrFormatWqk && !NQRknowsBundles()) continue;
    // The first test that accepts wins, so a file matching two tests takes the earlier row.
    if (row.detect(file)) return row.format;
  }
  if (NQRolderTexts()) {
    NQRolderFail(kNqrErrOpen, "\n%s : %s Source file is an unrecognised file format\n", qpgLogState.programName.c_str(),
                 file->name.c_str());
  } else {
    qpgFail(kNqrErrOpen, nqrmsg::kUnrecognised, file->name.c_str());
  }
  return kNqrFormatUnknown;
}

// Needs the handle still open, so it must run before NQRcloseFile. A reader's own status is passed
// on unchanged.
int NQRgetFileBody(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return NQRnullRecord("NQRgetFileBody");
  const NqrFormatOps* row = NQRformatOps(file->format);
  if (row == nullptr || row->load == nullptr) return NQRunknownFormat(nqrmsg::kGetUnknown);
  const int loaded = row->load(file);
  // A reader may succeed without leaving a texture, so both are tested before the texture is used.
  if (loaded == 0 && file->texture && kqt::qEdition().imageReadersApplyOpacity)
    NQRreadOpacity(file->texture.get(), file->readOpacity);
  return loaded;
}

int NQRputFileBody(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return NQRnullRecord("NQRputFileBody");
  if (source == nullptr || !source->texture) return NQRnullRecord("NQRputFileBody");
  const NqrFormatOps* row = NQRformatOps(destination->format);
  // GIF and TIFF have rows but no writer, so they are refused here, before the source is altered.
  if (row == nullptr || row->save == nullptr) return NQRunknownFormat(nqrmsg::kPutUnknown);
  // The greying changes the source record itself and stays after the call, even when the writer
  // fails. A texel of 10, 20, 31 becomes (61 + 1) / 3 = 20 in all three.
  if (source->texture->type == kNqrTypeL || source->texture->type == kNqrTypeLA) NQRmakeGrey(source);
  return row->save(destination, source);
}
