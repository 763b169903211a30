// flname: file names and their parts, the names of the product's file kinds
// inside an optional tree of kind directories, creation of missing
// directories (asking first where a person is at the console), moving an
// existing file aside into a backup directory before it is replaced, removing
// such a backup again, free temporary names beside a file, and numbered base
// names that fit an 8-character DOS name.
//
// Names use "/" as the separator; a drive prefix is one letter and ':' at the
// start. Order of a replace: t = qflTempName(final); write t; then
// qflCommitFile(t, final, backupFlag) (flcommit.h), which makes the backup
// without ever taking the name away. qflBackupFile moves a file aside for
// good (a file that is to go, not to be replaced).
//
// Ownership: every name given back is a std::string owned by the caller;
// input names are never modified. Limits: no length limit on names; the
// environment is read at every backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every backslash becomes "/" (in place).
void qflSlashName(char* name);
void qflSlashName(std::string* name);

// Splits name into directory (up to and including the last "/" after a drive
// prefix, the drive included), base (up to the last ".") and extension (after
// it, without it). Each address may be null; an absent part is an empty text.
void qflNameSplit(std::string_view name, std::string* directory, std::string* base, std::string* extension);

// directory + "/" (unless empty or already ending in "/") + base + "." + ext
// (when ext is not empty). A null directory, or any directory when base begins
// with "/", counts as empty; a null base or extension counts as empty.
std::string qflComposeName(const char* directory, const char* base, const char* extension);

// root/kindDir/subdirectory composed with base and extension (null or empty
// parts are left out; a "/" is added after root and kindDir unless present).
std::string qflComposePath(const char* root, const char* kindDir, const char* subdirectory, const char* base,
                           const char* extension);

// Kind names: the kind directory only when kindDirFlag is non-zero; the
// extension by kind and encoding type (0 binary v2, 1 text v2, 2 text v1,
// 3 binary v1).
std::string qflGeometryName(const char* root, int kindDirFlag, const char* subdirectory, const char* base,
                            int encodingType);
std::string qflMaterialName(const char* root, int kindDirFlag, const char* subdirectory, const char* base,
                            int encodingType, int libraryFlag);
std::string qflTextureName(const char* root, int kindDirFlag, const char* subdirectory, const char* base);
std::string qflSceneName(const char* root, int kindDirFlag, const char* subdirectory, const char* base,
                         int listFlag);

// Creates the directories of the four kinds under root (no questions). 0 or -1.
[[nodiscard]] int qflCreateKindDirs(const char* root, int kindDirFlag, const char* subdirectory);

// Creates the missing directories of a file's name (the text after the last
// "/" is never created), with mode 0777. With ask set, each missing one is
// first offered with "Create path [%s] (y/n) ? " on standard output; "n" or
// the end of input gives -1 without a report. Gives the number made, or -1
// (0x2003 "Failed to create path [%s]\n").
[[nodiscard]] int qflCreatePath(const char* name, int ask);

// Moves an existing file aside before it is replaced. Gives 1 when no file of
// that name exists, else the number of directories made for the backup (0 when
// the backup directory existed), or -1 (codes 0x2005, 0x2006). The backup
// directory is the edition's backup variable (MORVAINESAVE: a drive-qualified
// or absolute value unchanged, any other under the file's directory; the kwl
// line's MORVAINESAV is always the directory as given), else "morvaine.sav"
// beside the file. backupName (may be null) receives the backup's name, or
// the empty text when none was made. A backup name that is the file itself
// (the variable empty or ".") gives -1 and leaves the file alone. The backup
// is made whole first (qflMakeBackup: a link, or a complete copy renamed into
// place) and only then does the file's name go, so a failure or a kill
// leaves the file or a whole backup, and an earlier backup or a whole new one.
//
// With the variable at "DISABLE" the file is not deleted before its
// replacement is in place: with a backupName address it is moved to a free
// temporary name beside it, given back, and the result is 0; the caller
// removes it with qflRemoveBackup(name, 0) after the replacement (see
// qflBackupIsDisabled). Without an address there is nothing to put in place,
// and the file is deleted at once.
[[nodiscard]] int qflBackupFile(const char* name, std::string* backupName);

// The name a backup of name takes: the backup directory as qflBackupFile
// describes it, composed with name's base and extension. Nothing is touched.
[[nodiscard]] std::string qflBackupName(const char* name);

// True when the backup variable says "DISABLE" (in an edition that honours it).
[[nodiscard]] bool qflBackupIsDisabled();

// Deletes a backup and then dirCount directories of its name from the deepest
// up. A null or empty name gives 0. 0 or -1 (0x2007, 0x2008, 0x2009).
[[nodiscard]] int qflRemoveBackup(const char* backupName, int dirCount);

// The first name "directory/base.N" (N = 0..999) beside name that does not
// exist. None after a report: null name (0x1001) or all taken (0x2004). The
// file is not created.
[[nodiscard]] std::optional<std::string> qflTempName(const char* name);

// base followed by number in decimal (base alone for a negative number); with
// dosFlag the base is shortened so that the whole fits 8 characters (a
// negative number too: the base alone is cut to 8). None
// (0x2004) when the number alone has more than 8 digits under dosFlag.
[[nodiscard]] std::optional<std::string> qflCreateBaseName(const char* base, int32_t number, int dosFlag);
