// File names: splitting, composing, kind paths, path creation, backups,
// temporary names and numbered base names.
#include "util/flname.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/edition.h"
#include "util/flcommit.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

// Builds and takes apart file names as text, then creates directories or moves files on the
// strength of those names. The names of the file kinds go through qflComposePath and
// qflComposeName, which hold the separator rules. qflBackupFile either moves a file to a temporary
// name or has a backup made before removing it. The name and directory count it gives back are
// what qflRemoveBackup needs later. No state is kept between calls: the backup variable is read
// again each time, so a change between two calls takes effect.
constexpr const char* kBackupDefault = "morvaine.sav";
// Bounds the search in qflTempName, so a directory full of leftovers ends in a report.
constexpr int kTempNameCount = 1000;

// Lets the composers treat null as empty text, since building a std::string from a null pointer is
// undefined. The result is the caller's own pointer or a literal, so nothing needs freeing.
const char* orEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// Length of a drive prefix: one letter and ':' at the start.
size_t drivePrefix(std::string_view name) {
  // The length test comes first so that neither index runs past a short name. The cast is needed
  // because std::isalpha is undefined for negative char values.
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' ? 2 : 0;
}

void appendDir(std::string* path, const char* part) {
  // An absent part adds no separator either; otherwise an empty root would give "/" and turn a
  // relative path into an absolute one.
  if (part == nullptr || *part == '\0') return;
  *path += part;
  if (path->back() != '/') *path += '/';
}

// Encoding type 2 and every unlisted value share the default extension, so an unknown type gives a
// name rather than an error.
const char* geometryExtension(int encodingType) {
  switch (encodingType) {
    case 0:
      return "hqm";
    case 1:
      return "rqm";
    case 3:
      return "kwl";
    default:
      return "rwl";
  }
}

// Asks "Create path [%s] (y/n) ? " until y or n; the end of input is n.
bool askCreate(const std::string& path) {
  std::printf("Create path [%s] (y/n) ? ", path.c_str());
  for (;;) {
    int answer = qsysReadChar();
    // The end of input is tested on the int before tolower, and ends the loop that would otherwise
    // ask forever.
    if (answer == EOF) return false;
    answer = std::tolower(answer);
    if (answer == 'n') return false;
    if (answer == 'y') return true;
    std::printf("Invalid entry: (y/n) ? ");
  }
}

}  // namespace

void qflSlashName(char* name) {
  if (name == nullptr) return;
  for (; *name != '\0'; ++name)
    if (*name == '\\') *name = '/';
}

void qflSlashName(std::string* name) {
  for (char& c : *name)
    if (c == '\\') c = '/';
}

// For "c:foo.tar.gz" the directory is "c:", the base "foo.tar" and the extension "gz". The outputs
// are filled while the view is still in use, so none of them may be the string that name looks
// into.
void qflNameSplit(std::string_view name, std::string* directory, std::string* base, std::string* extension) {
  // The rest starts after a drive prefix, then after the last '/'.
  size_t restStart = drivePrefix(name);
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash >= restStart) restStart = slash + 1;
  std::string_view rest = name.substr(restStart);
  // The dot is sought only behind the directory, so "v1.2/readme" has no extension. A leading dot
  // counts: ".rc" gives an empty base and the extension "rc".
  size_t dot = rest.rfind('.');
  if (directory != nullptr) directory->assign(name.substr(0, restStart));
  if (base != nullptr) base->assign(dot == std::string_view::npos ? rest : rest.substr(0, dot));
  if (extension != nullptr) {
    if (dot == std::string_view::npos)
      extension->clear();
    else
      extension->assign(rest.substr(dot + 1));
  }
}

std::string qflComposeName(const char* directory, const char* base, const char* extension) {
  const char* b = orEmpty(base);
  const char* e = orEmpty(extension);
  // A base that starts with "/" is already absolute, so it replaces the directory instead of being
  // appended to it.
  const char* d = (directory == nullptr || b[0] == '/') ? "" : directory;
  std::string name = d;
  // An empty directory gets no "/", which keeps a bare base relative to the current directory.
  if (!name.empty() && name.back() != '/') name += '/';
  name += b;
  if (*e != '\0') {
    name += '.';
    name += e;
  }
  return name;
}

std::string qflComposePath(const char* root, const char* kindDir, const char* subdirectory, const char* base,
                           const char* extension) {
  std::string path;
  appendDir(&path, root);
  appendDir(&path, kindDir);
  // The subdirectory is added without a separator because qflComposeName supplies it. "data",
  // "geometry", "ship", "hull" and "hqm" give "data/geometry/ship/hull.hqm"; without a
  // subdirectory the path already ends in "/" and gets no second one.
  path += orEmpty(subdirectory);
  return qflComposeName(path.c_str(), base, extension);
}

std::string qflGeometryName(const char* root, int kindDirFlag, const char* subdirectory, const char* base,
                            int encodingType) {
  return qflComposePath(root, kindDirFlag != 0 ? "geometry" : nullptr, subdirectory, base,
                        geometryExtension(encodingType));
}

std::string qflMaterialName(const char* root, int kindDirFlag, const char* subdirectory, const char* base,
                            int encodingType, int libraryFlag) {
  // Only encoding type 1 selects the "r" extensions; every other value takes the "h" ones.
  const char* extension =
      libraryFlag != 0 ? (encodingType == 1 ? "rql" : "hql") : (encodingType == 1 ? "rqv" : "hqv");
  return qflComposePath(root, kindDirFlag != 0 ? "material" : nullptr, subdirectory, base, extension);
}

std::string qflTextureName(const char* root, int kindDirFlag, const char* subdirectory, const char* base) {
  return qflComposePath(root, kindDirFlag != 0 ? "texture" : nullptr, subdirectory, base, "nqr");
}

std::string qflSceneName(const char* root, int kindDirFlag, const char* subdirectory, const char* base,
                         int listFlag) {
  // The scene description takes no subdirectory; the scene list does.
  return qflComposePath(root, kindDirFlag != 0 ? "wykfiles" : nullptr, listFlag != 0 ? subdirectory : nullptr,
                        base, listFlag != 0 ? "wyl" : "wyk");
}

int qflCreateKindDirs(const char* root, int kindDirFlag, const char* subdirectory) {
  // The empty base leaves names such as "data/geometry/ship/.hqm". qflCreatePath ignores what
  // follows the last "/", so the extensions chosen here have no effect. The scene name is asked
  // for as a list because only that form includes the subdirectory.
  const std::string names[] = {
      qflSceneName(root, kindDirFlag, subdirectory, "", 1),
      qflGeometryName(root, kindDirFlag, subdirectory, "", 0),
      qflMaterialName(root, kindDirFlag, subdirectory, "", 0, 0),
      qflTextureName(root, kindDirFlag, subdirectory, ""),
  };
  // The first failure stops the loop, and directories made before it stay.
  for (const std::string& name : names)
    if (qflCreatePath(name.c_str(), 0) < 0) return -1;
  return 0;
}

int qflCreatePath(const char* name, int ask) {
  if (name == nullptr) return qpgNullPointer("qflCreatePath");
  std::string path = name;
  int made = 0;
  // The search starts at 1 so that the root "/" is not taken for an empty directory name. Parents
  // come before children, as mkdir needs: "a/b/c.hqm" tries "a", then "a/b".
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string directory = path.substr(0, slash);
    QsysStat status;
    if (qsysStat(directory.c_str(), &status)) continue;
    // A refusal ends the whole call, since deeper directories could not be made without this one.
    // Those already made remain.
    if (ask != 0 && !askCreate(directory)) return -1;
    if (qsysMkdir(directory.c_str()) != 0)
      return qflFailReason(kErrCreatePath, errno, "Failed to create path [%s]\n", directory.c_str());
    ++made;
  }
  return made;
}

bool qflBackupIsDisabled() {
  const kqt::Edition& edition = kqt::qEdition();
  if (!edition.backupDisableWord) return false;
  std::optional<std::string> value = qsysGetenv(edition.backupEnvVar);
  // The comparison is exact, so "disable" in lower case is an ordinary directory name.
  return value && *value == "DISABLE";
}

std::string qflBackupName(const char* name) {
  std::string directory;
  std::string base;
  std::string extension;
  qflNameSplit(name != nullptr ? name : "", &directory, &base, &extension);
  const kqt::Edition& edition = kqt::qEdition();
  std::optional<std::string> value = qsysGetenv(edition.backupEnvVar);
  std::string backupDir;
  // Unset and empty differ: only an unset variable selects the default directory, while an empty
  // value goes on to the branches below.
  if (!value) {
    backupDir = qflComposeName(directory.c_str(), kBackupDefault, nullptr);
  } else if (edition.backupDirAsGiven || drivePrefix(*value) == 2) {
    backupDir = *value;
  } else {
    // A value starting with "/" drops the file's directory inside qflComposeName, so absolute
    // values need no branch of their own. For "d/x.hqm" the value "old" leads to "d/old/x.hqm".
    backupDir = qflComposeName(directory.c_str(), value->c_str(), nullptr);
  }
  return qflComposeName(backupDir.c_str(), base.c_str(), extension.c_str());
}

int qflBackupFile(const char* name, std::string* backupName) {
  // Cleared before any check, so that after a failure the caller never finds a stale name to pass
  // to qflRemoveBackup.
  if (backupName != nullptr) backupName->clear();
  if (name == nullptr) return qpgNullPointer("qflBackupFile");
  if (!qsysExists(name)) return 1;
  QsysStat status;
  if (!qsysStat(name, &status)) return qpgFail(kErrBackupFile, "Failed to get stats on file [%s]\n", name);
  if (status.isDirectory) return qpgFail(kErrBackupIsDir, "File [%s] is a directory\n", name);
  // Checked by hand because renaming or removing a file depends on the directory's permissions,
  // not on those of the file.
  if (!status.ownerWrite) return qpgFail(kErrBackupFile, "No write permission for file [%s]\n", name);

  if (qflBackupIsDisabled()) {
    if (backupName == nullptr) {
      if (qsysRemove(name) != 0) return qflFailReason(kErrBackupFile, errno, "Failed to remove file [%s]\n", name);
      return 0;
    }
    // note: the old file is only moved aside here; it goes once the caller has
    // put the new one in place (qflRemoveBackup), so a failed replace loses nothing.
    std::optional<std::string> aside = qflTempName(name);
    // qflTempName has already reported, so only the result is passed on.
    if (!aside) return -1;
    if (qsysMove(name, aside->c_str()) != 0)
      return qflFailReason(kErrBackupFile, errno, "Could not rename [%s] -> [%s]\n", name, aside->c_str());
    *backupName = *aside;
    return 0;
  }

  // note: the backup is made whole (a link or a complete copy) before the
  // file's name goes, so no instant holds the file under neither name.
  QflBackupMade made;
  if (qflMakeBackup(name, &made) != 0) return -1;
  // If the name cannot be removed, the finished backup is left in place beside the untouched file.
  if (qsysRemove(name) != 0) {
    return qflFailReason(kErrBackupFile, errno, "Could not rename [%s] -> [%s]\n", name, made.name.c_str());
  }
  if (backupName != nullptr) *backupName = made.name;
  // This count belongs to qflRemoveBackup as dirCount, so that it takes away only directories made
  // for this backup.
  return made.dirsMade;
}

int qflRemoveBackup(const char* backupName, int dirCount) {
  if (backupName == nullptr || *backupName == '\0') return 0;
  // The file goes first because rmdir refuses a directory that still has entries.
  if (qsysRemove(backupName) != 0)
    return qflFailReason(kErrRemoveBackup, errno, "Failed to remove backup file [%s]\n", backupName);
  std::string path = backupName;
  // Each turn cuts one component and removes what is left: "d/morvaine.sav/x.hqm" with a count of
  // 1 removes "d/morvaine.sav" and leaves "d". A failure stops the climb.
  for (int i = 0; i < dirCount; ++i) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
      return qpgFail(kErrBackupDirCount,
                     "Invalid number of dirs given to qflRemoveBackup for file [%s] (%d)\n", path.c_str(),
                     dirCount);
    path.resize(slash);
    if (qsysRmdir(path.c_str()) != 0)
      return qflFailReason(kErrRemoveBackupDir, errno, "Failed to remove backup directory [%s]\n", path.c_str());
  }
  return 0;
}

std::optional<std::string> qflTempName(const char* name) {
  if (name == nullptr) {
    qpgNullPointer("qflTempName");
    return std::nullopt;
  }
  std::string directory;
  std::string base;
  qflNameSplit(name, &directory, &base, nullptr);
  for (int n = 0; n < kTempNameCount; ++n) {
    // The number takes the place of the extension: "out/ship.hqm" gives "out/ship.0", then
    // "out/ship.1". Staying in the same directory lets a later rename remain within one file
    // system.
    std::string candidate = qflComposeName(directory.c_str(), base.c_str(), std::to_string(n).c_str());
    if (!qsysExists(candidate.c_str())) return candidate;
  }
  qpgFail(kErrNoName, "qflNameTemp failed to create temporary name\n");
  return std::nullopt;
}

std::optional<std::string> qflCreateBaseName(const char* base, int32_t number, int dosFlag) {
  std::string text = orEmpty(base);
  // A negative number has no digits: the base alone, still cut to 8 for DOS.
  std::string digits = number < 0 ? std::string() : std::to_string(number);
  if (dosFlag != 0 && text.size() + digits.size() > 8) {
    // Tested before the subtraction below, which would wrap around in size_t. An int32_t can have
    // ten digits.
    if (digits.size() > 8) {
      qpgFail(kErrNoName, "qflCreateBaseName numeric %d is to great for a dos name\n", number);
      return std::nullopt;
    }
    // Only ever shortens, given the test above: "geometry" with 123 becomes "geome123". Eight
    // digits leave nothing of the base.
    text.resize(8 - digits.size());
  }
  return text + digits;
}
