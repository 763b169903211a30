// The image library's codes and message texts, in one place. Every reader
// and writer reports through qpgFail / qpgWarn / qpgTrace (util/pgeneral.h)
// with a code and a text from here, so the path of a report is always: store
// the code, test the level or monitor bit, print, give -1.
#pragma once

#include <cstdint>

// Codes of the image library.
inline constexpr int32_t kNqrErrOpen = 0x7001;       // opening, detection, refusal, unknown save formats
inline constexpr int32_t kNqrErrShortRead = 0x7002;  // short reads of picture data
inline constexpr int32_t kNqrErrWrite = 0x7003;      // failed writes
// NQRunknownFormat stores this code in every build, whichever form of the text is printed.
inline constexpr int32_t kNqrErrBadData = 0x7006;    // bad data, unknown format numbers, unsupported variants
// The one code here outside the 0x70xx range, so a test on that range would miss it.
inline constexpr int32_t kNqrErrToken = 0x8006;      // an nqr token where another was expected

namespace nqrmsg {

// Records, detection and dispatch.
inline constexpr char kOpenFailed[] = "Failed to open file [%s]\n";
// Takes the file name. NQRfileFormat reports it after every detection test it tried has refused
// the file, and only in builds without the older texts.
inline constexpr char kUnrecognised[] = "File [%s] is an unrecognised file format\n";
inline constexpr char kIsPxw[] = "File [%s] is an pxw texture file\n";
inline constexpr char kNotTexture[] = "File [%s] is not a morvaine texture file\n";
inline constexpr char kSaveUnknown[] = "Attempt to save an unknown file type for [%s]\n";
inline constexpr char kOpenWriteFailed[] = "Failed to open file [%s] for writing\n";
// Handed to NQRunknownFormat, which prints it through "%s", so a conversion placed in this text or
// the next would appear literally instead of being filled in.
inline constexpr char kGetUnknown[] = "An attempt to get an unkown file type\n";
inline constexpr char kPutUnknown[] = "An attempt to put an unkown file type\n";
// The limit is kNqrMaxFileBytes: a file of exactly 2147483648 bytes is within it, one byte more is
// not.
inline constexpr char kFileTooLarge[] = "File [%s] is too large to load\n";
inline constexpr char kReadFailed[] = "Failed to read file [%s]\n";
inline constexpr char kCloseFailed[] = "Failed to close file [%s]\n";
// Width first, then height, both read as int; a 64-bit size must be narrowed before it is passed,
// or the arguments no longer match the text.
inline constexpr char kTooLarge[] = "Texture of %d x %d texels is too large\n";
inline constexpr char kBadSize[] = "Texture size %d x %d is not valid\n";
// A body can be read and still leave the record without a texture; NQRopenImage counts that as a
// failure.
inline constexpr char kNoTexture[] = "File [%s] holds no picture\n";
inline constexpr char kAllocating[] = "Allocating 24-bit storage\n";

// Debugging dumps.
inline constexpr char kDumpPalette[] = "Writing palette data to file PALETTE\n";
inline constexpr char kDumpPicture[] = "Writing raw picture data to file PICTURE\n";
inline constexpr char kDumpPaletteFailed[] = "Failed to open PALETTE save file\n";
inline constexpr char kDumpPictureFailed[] = "Failed to open PICTURE save file\n";

// nqr textures.
inline constexpr char kBadBlockLength[] = "Oh no, writing out incorrect block length (alledgedly).\n";
inline constexpr char kBadIdentityTag[] = "Got incorrect identity tag, value %d.\n";
// %u shows the length as unsigned, while the record keeps headerLength and blockLength as int32_t:
// a length of -1 would show as 4294967295.
inline constexpr char kReadingHeader[] = "Reading header section of length %u.\n";
inline constexpr char kReadingTexture[] = "Reading texture section of length %u.\n";
inline constexpr char kUnexpectedToken[] = "NQR got unexpected token.\n";
inline constexpr char kTypeMismatch[] = "NQR texture type does not match pixel description type.\n";
inline constexpr char kComponentWidth[] = "NQR texture width not 8.\n";
// Token first, then length. Both are integers, so swapped arguments would still print and mislead
// the reader of the log.
inline constexpr char kSkippingBlock[] = "Skipping block with token %d, length %u\n";
inline constexpr char kSkipFailed[] = "Error skipping data block.\n";
inline constexpr char kNoPixels[] = "NQR texture section holds no pixel block.\n";
inline constexpr char kBadTextureType[] = "NQR texture type %d is not valid\n";

// BMP pictures.
inline constexpr char kBmpNoHeader[] = "Couldn't read BMP header\n";
inline constexpr char kBmpInfo[] = "BMP image info - width %d height %d bits_per_pixel %d\n";
inline constexpr char kBmpBuildingClut[] = "BMP building clut\n";
inline constexpr char kBmpClutColours[] = "BMP clutColours = %d\n";
inline constexpr char kBmpReading[] = "BMP reading image -> 24 bits\n";
// BMP rows are padded to a multiple of four bytes: at 24 bits, 5 pixels take 15 bytes and fill 16,
// which is 4 words of 32 bits.
inline constexpr char kBmpRowWords[] = "BMP words per pixel row = %d for %d pixels\n";
// The older form, nqrold::kReadingLine, wants the program name before the line number, so the two
// need different argument lists.
inline constexpr char kReadingLine[] = "Reading line %d\n";
inline constexpr char kBmpCannotWrite[] = "Couldn't write to destination file [%s]\n";
inline constexpr char kWriteFailed[] = "Failed in writing to destination file [%s]\n";
inline constexpr char kBmpHeaderSize[] = "BMP file [%s] is not handled: information header of %d bytes\n";
inline constexpr char kBmpCompressed[] = "BMP file [%s] is not handled: compressed data (method %d)\n";
inline constexpr char kBmpDepth[] = "BMP file [%s] is not handled: %d bits per pixel\n";
// The count is a four-byte header field and may pass 2147483647; %d would show 4294967295 as -1.
inline constexpr char kBmpColours[] = "BMP file [%s] is not handled: colour table of %u entries\n";
inline constexpr char kBmpOffset[] = "BMP file [%s] is not handled: pixel data at offset %u\n";
inline constexpr char kBmpSize[] = "BMP file [%s] is not handled: size %d x %d\n";

// GIF pictures.
inline constexpr char kGifHeader1[] = "GIF header info :-  ";
// Carries no newline, so kGifHeader2 continues the same line and kGifHeader3 starts an indented
// one. The three read as one report only in that order.
inline constexpr char kGifHeader2[] = "sig = %s, swid = %d, sdep= %d,\n";
// The signature goes to %s, which needs a terminating zero; the six signature bytes of a GIF file
// come without one.
inline constexpr char kGifHeader3[] = "                    flags = %x, backgrd = %d, asp = %x.\n";
inline constexpr char kGifPosition[] = "Current file position is %d\n";
inline constexpr char kGifPalette[] = "Read palette, Current file position is %d\n";
inline constexpr char kGifImageInfo[] = "GIF image info :-  left = %d, top = %d, wid = %d, dep= %d, flags = %x\n";
// %ld reads a long, so an int32_t size needs a cast: on 64-bit Linux the two types differ in
// width.
inline constexpr char kGifTextureInfo[] = "GIF image info - width %ld height %ld\n";
inline constexpr char kGifMultiple[] = "Gif file %s has got multiple images in it, reading only the first\n";
inline constexpr char kGifLoadError[] = "Error occured during loading, - %s\n";
// This text and the next two have no newline. kGifLoadError takes its reason as a string and adds
// the newline itself.
inline constexpr char kGifPlainTextFailed[] = "Reading GIF plain text block";
inline constexpr char kGifControlFailed[] = "Reading GIF control block";
inline constexpr char kGifApplicationFailed[] = "Reading GIF application block";
// The precision of 2 already pads to two digits: 5 prints as 05 and 254 as FE.
inline constexpr char kGifUnknownExtension[] = "Skipping unknown extension type %02.2X\n";

}  // namespace nqrmsg

namespace nqrmsg {

// wqk bundles.
inline constexpr char kWqkZSize[] = "Got invalid wqk z-size (%d) only 4 valid\n";
inline constexpr char kWqkInfo[] = "WQK image info - width %d height %d, with %d images\n";
inline constexpr char kWqkReadInfo[] = "Failed to read info of image %d\n";
inline constexpr char kWqkImageLine[] = "Image %d: type %d, name [%s]\n";
inline constexpr char kWqkReadImage[] = "Failed to read image\n";
inline constexpr char kWqkMergeType[] = "Invalid wqk merge type (%d)\n";
inline constexpr char kWqkMerging[] = "WQK merging image [%s] - type %d\n";
inline constexpr char kWqkRemoving[] = "Removing image [%s], type %d\n";
// Texel count and type are decimal; offset, mask and shift are hexadecimal. A mask of 240 shows as
// 0xf0.
inline constexpr char kWqkMergeMono[] = "Merging 4 bit mono, %d texels, type %d off 0x%x Mask 0x%x shift 0x%x\n";
inline constexpr char kWqkMergeColour[] = "Merging 12 bit colour, %d texels\n";
inline constexpr char kWqkExtracting[] = "WQK extracting image [%s] - image no %d\n";
// Takes the same five arguments in the same order as kWqkMergeMono.
inline constexpr char kWqkExtractMono[] = "Extracting 4 bit mono, %d texels, type %d off 0x%x Mask 0x%x shift 0x%x\n";
inline constexpr char kWqkExtractColour[] = "Extracting 12 bit colour, %d texels\n";
inline constexpr char kWqkImageType[] = "Invalid wqk image type (%d)\n";
inline constexpr char kWqkNotBundle[] = "File [%s] holds no wqk bundle to merge into\n";
// Name first, then the image's width and height, then the bundle's. All four sizes are ints, so
// the compiler cannot notice a swapped pair.
inline constexpr char kWqkMergeSize[] = "Image [%s] of %d x %d cannot be merged into a bundle of %d x %d\n";

// pxw textures.
inline constexpr char kPxwNotSquare[] = "PXW file is not a prefect square %d, %d, %d\n";
inline constexpr char kPxwBadSize[] = "PXW Source file is invalid size. Size is %d\n";
inline constexpr char kPxwInfo[] = "PXW image info - width %d height %d\n";
inline constexpr char kPxwSaveSize[] = "Cannot save [%s] as a pxw texture: size %d x %d (64, 128 or 256 square only)\n";

}  // namespace nqrmsg

namespace nqrmsg {

// SGI, TGA and TIFF pictures.
inline constexpr char kSgiUnknownType[] = "SGI file is of unknown type, cannot convert.\n";
inline constexpr char kSgiReadError[] = "Read error while reading file [%s]\n";
inline constexpr char kTgaNoHeader[] = "Failed to read TGA header.\n";
inline constexpr char kTgaUnknownType[] = "TGA file is of unknown type, cannot convert.\n";
// Type leads the five values. nqrold::kTgaLoading has no type and takes four, so passing this list
// there would shift every number by one place.
inline constexpr char kTgaLoading[] = "TGA Loading file, type=%d, width=%d, hight=%d, bits=%d, bytes=%d\n";
inline constexpr char kTgaInfo[] = "TGA image info - width %ld height %ld\n";
inline constexpr char kTgaLine[] = "Reading TGA line %d\n";
// These two bytes give the byte order of the file, II for little-endian and MM for big-endian, so
// no later number can be decoded without them.
inline constexpr char kTiffMagic[] = "TIFF file lacks 'II' or 'MM' magic string\n";
inline constexpr char kTiffEntry[] = "TIFF POS %d) tag = %d, type = %d, len = %d, offset = %d\n";
inline constexpr char kTiffMono[] = "TIFF Picture is Monochrome and is not dealt with by this TIF parser\n";
inline constexpr char kTiffBits[] = "Invalid number of bits per pixel %d\n";
inline constexpr char kTiffFileInfo[] = "TIF file info wid = %d, heig = %d, bits = %d, bytes = %d\n";
inline constexpr char kTiffCompression[] = "TIF Picture compression type is %d, which is not dealt with by this TIF parser\n";
inline constexpr char kTiffInfo[] = "TIF image info - width %ld height %ld\n";
// Ends without a newline, so whatever is printed next continues the line.
inline constexpr char kTiffStrip[] = "Strip %d at position %d.";
inline constexpr char kTiffLine[] = "Reading TIFF line %d\n";
// Four values in hexadecimal without padding: 255, 128, 0 and 15 give (ff,80,0,f).
inline constexpr char kTiffLastTexel[] = "(%x,%x,%x,%x)\n";
inline constexpr char kTiffConvertLine[] = "Convertline %d\n";
inline constexpr char kTiffPause[] = "Press q to quit.\n";
inline constexpr char kTiffDeath[] = "User requested death\n";
// Each TIFF directory holds the offset of the next, so a file can link back to an earlier one;
// refusing an offset already read keeps such a chain from looping forever.
inline constexpr char kTiffDirectory[] = "TIFF directory at %u is not in the file or was read before\n";
inline constexpr char kTiffLayout[] = "TIFF strip layout is not dealt with by this TIF parser (%s)\n";

}  // namespace nqrmsg

// The older forms img2pxw's build prints in place of some of the texts
// above; most start with "\n" and the program name.
namespace nqrold {

// Takes the path only, with neither a leading newline nor the program name.
inline constexpr char kOpenImageFailed[] = "Error - Failed to open source file %s, or invalid file type\n";
inline constexpr char kDumpPalette[] = "\nDEBUG 2, writing palette data to file PALETTE\n";
inline constexpr char kDumpPicture[] = "\nDEBUG 2, writing raw picture data to file PICTURE\n";
// The program name comes before the three numbers that nqrmsg::kPxwNotSquare takes; without it, %s
// would read an integer as a pointer.
inline constexpr char kPxwNotSquare[] = "\n%s : Error! PXW file is not a prefect square %d, %d, %d\n";
// Leaves the line open: kPxwValidSize can follow once per size, and kPxwSizesEnd closes it. Sizes
// 64 and 128 would end the report with "Valid sizes are 64 128 .".
inline constexpr char kPxwBadSize[] = "\n%s : PXW Source file is invalid size. Size is %d,\nValid sizes are ";
inline constexpr char kPxwValidSize[] = "%d ";
inline constexpr char kPxwSizesEnd[] = ".\n";
inline constexpr char kReadingLine[] = "\n%s : Error reading line %d\n";
inline constexpr char kBmpNoHeader[] = "\n%s : Couldnt read bmpfilehdr\n";
inline constexpr char kBmpCannotWrite[] = "\n%s : Couldnt write to dest file %s\n";
inline constexpr char kGifLoadError[] = "\n%s : Error occured during loading, - %s\n";
inline constexpr char kSgiUnknownType[] = "%s : Error! SGI file is of unknown type, cannot convert.\n";
inline constexpr char kTgaLoading[] = "\nLoading TGA file, width=%d, hight=%d, bits=%d, bytes=%d\n";
// Takes the program name alone, where nqrmsg::kTgaLine takes a line number.
inline constexpr char kTgaLine[] = "\n%s : Error occured during TGA loading - r\n";
// Takes the program name, while nqrmsg::kTiffMono takes no argument, so the call has to change
// with the text.
inline constexpr char kTiffMono[] = "\n%s : Picture is Monochrome and is not dealt with by this TIF parser\n";

}  // namespace nqrold
