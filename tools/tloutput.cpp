// Output and temporary names, the write to a temporary file and the commit
// with a backup of the old output.
#include "tools/tloutput.h"

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "tools/tldrop.h"
#include "tools/tlsettings.h"
#include "util/flcommit.h"
#include "util/flname.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Gives each result its names and puts it on disk in two stages: the model is written under a
// temporary name, then committed over the final one. The two optionals carry the state between the
// stages. Both filled means a named file, and both empty means standard output, for which the
// commit does nothing. Failures return -1 and also set qtlSettings.runFailed, which nothing here
// clears, so a later success cannot hide an earlier failure from the exit status.
int qtlOutputNames(const char* inputName, const std::optional<std::string>& outputDir,
                   const std::optional<std::string>& outputName, const qpfFile* file,
                   std::optional<std::string>* tempName, std::optional<std::string>* finalName) {
  // Cleared before the first return, so a pair of optionals reused for the next file cannot bring
  // the previous file's names along.
  tempName->reset();
  finalName->reset();
  if (inputName == nullptr && !outputName) return 0;

  std::string directory;
  std::string base;
  // Kept apart from directory.empty(): an outputDir that is set but empty still counts as a choice
  // and stops the fallbacks below.
  bool haveDirectory = false;
  if (outputDir) {
    directory = *outputDir;
    haveDirectory = true;
  }
  if (outputName) {
    std::string outDirectory;
    qflNameSplit(*outputName, &outDirectory, &base, nullptr);
    // The directory inside outputName counts only without an outputDir: with outputDir "out" and
    // outputName "a/b", the base is "b" and the directory stays "out".
    if (!haveDirectory && !outDirectory.empty()) {
      directory = outDirectory;
      haveDirectory = true;
    }
    // inputName can be null in this branch, since an output name alone passes the early return, so
    // it is tested before the split.
    if (!haveDirectory && inputName != nullptr) {
      std::string inDirectory;
      qflNameSplit(inputName, &inDirectory, nullptr, nullptr);
      if (!inDirectory.empty()) {
        directory = inDirectory;
        haveDirectory = true;
      }
    }
  } else {
    // Without an output name the early return has ruled out a null inputName, so no test is needed
    // here.
    std::string inDirectory;
    qflNameSplit(inputName, &inDirectory, &base, nullptr);
    if (!haveDirectory && !inDirectory.empty()) {
      directory = inDirectory;
      haveDirectory = true;
    }
  }

  const char* dir = haveDirectory ? directory.c_str() : nullptr;
  std::string name = qpfGetFileFormat(file) == kqpfFormatMaterial
                         ? qflMaterialName(dir, 0, nullptr, base.c_str(), qpfGetFileType(file), 0)
                         : qflGeometryName(dir, 0, nullptr, base.c_str(), qpfGetFileType(file));
  // The temporary name is derived from the finished final name, and neither optional is filled
  // until it exists, so a failure leaves both empty.
  std::optional<std::string> temp = qflTempName(name.c_str());
  if (!temp) {
    qtlSettings.runFailed = true;
    return -1;  // reported by qflTempName
  }
  *finalName = std::move(name);
  *tempName = std::move(temp);
  return 0;
}

int qtlCommitOutput(const std::optional<std::string>& tempName, const std::optional<std::string>& finalName,
                    int backupFlag) {
  if (!tempName || !finalName) return 0;
  if (qflCommitFile(tempName->c_str(), finalName->c_str(), backupFlag) == 0) return 0;
  qtlSettings.runFailed = true;
  return -1;
}

namespace {

int writeOutput(qpfFile* file, bool checked, const std::optional<std::string>& tempName,
                const std::optional<std::string>& finalName, int backupFlag) {
  const char* temp = tempName ? tempName->c_str() : nullptr;
  if (temp != nullptr && finalName) qflPrepareCommit(finalName->c_str(), backupFlag);
  if ((checked ? qpfWriteCheckedFile(temp, file) : qpfWriteFile(temp, file)) != 0) {
    qpgFail(kErrToolFailed, "Failed to create or write to temporary file %s\n", temp != nullptr ? temp : "stdout");
    // A partial temporary file must not be left behind; the old output and
    // its backup are untouched because nothing was committed.
    if (temp != nullptr && qsysExists(temp)) (void)qsysRemove(temp);
    qtlSettings.runFailed = true;
    return -1;
  }
  if (temp != nullptr) qtlOutputWritten();  // the commit waits on the disk meanwhile
  return qtlCommitOutput(tempName, finalName, backupFlag);
}

}  // namespace

int qtlWriteOutput(qpfFile* file, const std::optional<std::string>& tempName,
                   const std::optional<std::string>& finalName, int backupFlag) {
  return writeOutput(file, false, tempName, finalName, backupFlag);
}

int qtlWriteCheckedOutput(qpfFile* file, const std::optional<std::string>& tempName,
                          const std::optional<std::string>& finalName, int backupFlag) {
  return writeOutput(file, true, tempName, finalName, backupFlag);
}
