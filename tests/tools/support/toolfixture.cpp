// Scratch directories, a program runner with scripted input and
// environment, and small models written with the project's writer.
#include "toolfixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pftextur.h"
#include "pfile/pfvertex.h"
#include "util/pgeneral.h"

extern char** environ;

namespace kqttest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate =
        base / ("kqt_tools_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string missingInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    std::size_t found = text.find(part, at);
    if (found == std::string::npos) return part;
    at = found + part.size();
  }
  return "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  ScratchDir io;
  std::string inPath = io / "stdin";
  std::string outPath = io / "stdout";
  std::string errPath = io / "stderr";
  if (options.stdinText) writeFile(inPath, *options.stdinText);

  // The child's environment: ours without the tool variables, then the
  // test's settings.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (key == "MORVAINETOOLS" || key == "KWLTOOLS" || key == "MORVAINESAVE" || key == "MORVAINESAV") continue;
    bool overridden = false;
    for (const auto& [name, value] : options.env) overridden = overridden || name == key;
    if (!overridden) environment.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) environment.push_back(name + "=" + *value);
  }

  std::string path = std::string(KQT_BIN_DIR) + "/" + program;
  std::vector<std::string> words;
  words.push_back(options.argv0.empty() ? path : options.argv0);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A pseudo-terminal stands in for a console; its far end stays open until
  // the child is done.
  int terminal = -1;
  std::string terminalName;
  if (options.stdinTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) terminalName = ::ptsname(terminal);
  }

  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    const char* inName = !terminalName.empty() ? terminalName.c_str() : options.stdinText ? inPath.c_str() : "/dev/null";
    int in = ::open(inName, O_RDONLY | O_NOCTTY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (terminal >= 0) ::close(terminal);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

// --- models -------------------------------------------------------------

void stampFixedDate(qpfFile* file) {
  qpfSetFileDate(file, 24, 12, 126);
  qpfSetFileTime(file, 9, 30);
}

qpfFile* buildStripModel(int objects, int lods, int patches, int strips, int stripVertices, int vertexFormat,
                         float step) {
  qpfFile* file = qpfNewFile("model");
  stampFixedDate(file);
  float y = 0;
  for (int o = 0; o < objects; ++o) {
    qpfObject* object = qpfCreateObject();
    qpfAddObject(file, object);
    for (int l = 0; l < lods; ++l) {
      qpfLOD* lod = qpfCreateLOD();
      qpfAddLOD(object, lod);
      for (int p = 0; p < patches; ++p) {
        qpfPatch* patch = qpfCreatePatch();
        qpfAddPatch(lod, patch);
        qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
        if (vertexFormat != 0) qpfSetSurfaceVertex(qpfGetPatchSurface(patch), vertexFormat, 1);
        for (int s = 0; s < strips; ++s) {
          qpfGeometry* strip = qpfCreateTristrip();
          for (int v = 0; v < stripVertices; ++v) {
            qpfVertex* vertex = qpfCreateVertex();
            float point[3] = {static_cast<float>(v / 2) * step, y + static_cast<float>(v % 2) * step,
                              static_cast<float>(l)};
            qpfSetVertexPoint(vertex, point);
            qpfAddVERTEX(strip, vertex);
          }
          qpfAddGeometry(patch, strip);
          y += 2 * step;
        }
      }
    }
  }
  return file;
}

qpfFile* buildMaterialFile(int materials, int textures) {
  qpfFile* file = qpfNewFile("materials");
  stampFixedDate(file);
  qpfSetFileFormat(file, 1);
  for (int m = 0; m < materials; ++m) {
    qpfMaterial* material = qpfCreateMaterial();
    qpfSetMaterialName(material, qpgStrdup(("paint" + std::to_string(m)).c_str(), "buildMaterialFile"));
    qpfAddMaterial(file, material);
  }
  for (int t = 0; t < textures; ++t) {
    qpfTexture* texture = qpfCreateTexture();
    qpfSetTextureName(texture, qpgStrdup(("wood" + std::to_string(t)).c_str(), "buildMaterialFile"));
    qpfAddTexture(file, texture);
  }
  return file;
}

bool writeModel(qpfFile* file, const std::string& path) {
  int result = qpfWriteFile(path.c_str(), file);
  qpfFreeFile(file);
  return result == 0;
}

}  // namespace kqttest
