// Build step: turns files into a C++ source the program is linked with, so that nothing is read
// from disk at run time.
//
//   corvane_embed --output <file.cpp> --depfile <file.d>
//                 [--pages <folder> <function>]...   every file below <folder>, Brotli-compressed,
//                                                    as std::span<const EmbeddedAsset> <function>()
//                 [--blob <file> <function>]...      one file's bytes as they are, as
//                                                    std::span<const unsigned char> <function>()
//
// A pages folder must hold index.html. The depfile names every input (folders included, so that a
// file added or removed makes the step run again).

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Failure {
  std::string text;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path.string()};
  std::ostringstream out;
  out << in.rdbuf();
  if (!in.good() && !in.eof()) throw Failure{"cannot read " + path.string()};
  return out.str();
}

std::string brotli(const std::string& bytes, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw Failure{"Brotli compression failed"};
  }
  out.resize(size);
  return out;
}

bool is_text(const fs::path& path) {
  static const std::vector<std::string> kText{".html", ".htm", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kText.begin(), kText.end(), ext) != kText.end();
}

void write_array(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "constexpr unsigned char " << name << "[] = {";
  if (bytes.empty()) out << "0";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02x,", static_cast<unsigned char>(bytes[i]));
    out << hex;
  }
  out << "\n};\n";
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\%03o", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string depfile_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == content) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw Failure{"cannot write " + path.string()};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string output;
    std::string depfile;
    std::vector<std::pair<fs::path, std::string>> pages;
    std::vector<std::pair<fs::path, std::string>> blobs;
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      auto need = [&](int n) {
        if (i + n >= argc) throw Failure{"missing value after " + arg};
      };
      if (arg == "--output") {
        need(1);
        output = argv[++i];
      } else if (arg == "--depfile") {
        need(1);
        depfile = argv[++i];
      } else if (arg == "--pages" || arg == "--blob") {
        need(2);
        (arg == "--pages" ? pages : blobs).emplace_back(argv[i + 1], argv[i + 2]);
        i += 2;
      } else {
        throw Failure{"unknown argument " + arg};
      }
    }
    if (output.empty()) throw Failure{"no --output given"};

    std::vector<std::string> inputs;
    std::ostringstream code;
    code << "// Generated at build time by tools/embed; do not edit.\n"
         << "#include <span>\n\n#include \"lib/shell/embedded_asset.h\"\n\nnamespace corvane {\n\nnamespace {\n\n";
    std::ostringstream functions;

    int counter = 0;
    for (const auto& [folder, function] : pages) {
      if (!fs::is_regular_file(folder / "index.html")) {
        throw Failure{folder.string() +
                      " holds no index.html: build the page first (cd ui && npm ci && npm run build; "
                      "scripts/run.sh and scripts/test.sh do this)"};
      }
      std::vector<fs::path> files;
      inputs.push_back(folder.string());
      for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) inputs.push_back(it->path().string());
        if (it->is_regular_file()) files.push_back(it->path());
      }
      std::vector<std::pair<std::string, fs::path>> entries;
      for (const auto& file : files) entries.emplace_back("/" + file.lexically_relative(folder).generic_string(), file);
      std::sort(entries.begin(), entries.end());

      std::vector<std::string> rows;
      for (const auto& [site_path, file] : entries) {
        inputs.push_back(file.string());
        std::string name = "file_" + std::to_string(counter++);
        write_array(code, name, brotli(read_bytes(file), is_text(file)));
        rows.push_back("    {" + cpp_string(site_path) + ", std::span<const unsigned char>(" + name + ")},\n");
      }
      code << "constexpr EmbeddedAsset " << function << "_table[] = {\n";
      for (const auto& row : rows) code << row;
      code << "};\n\n";
      functions << "std::span<const EmbeddedAsset> " << function << "() { return " << function << "_table; }\n";
    }
    for (const auto& [file, function] : blobs) {
      inputs.push_back(file.string());
      std::string bytes = read_bytes(file);
      std::string name = "blob_" + std::to_string(counter++);
      write_array(code, name, bytes);
      functions << "std::span<const unsigned char> " << function << "() { return std::span<const unsigned char>(" << name
                << ", " << bytes.size() << "); }\n";
    }
    code << "}  // namespace\n\n" << functions.str() << "\n}  // namespace corvane\n";

    write_if_changed(output, code.str());
    if (!depfile.empty()) {
      std::ostringstream deps;
      deps << depfile_escape(output) << ":";
      for (const auto& input : inputs) deps << " \\\n  " << depfile_escape(input);
      deps << "\n";
      write_if_changed(depfile, deps.str());
    }
    return 0;
  } catch (const Failure& failure) {
    std::cerr << "corvane_embed: " << failure.text << '\n';
    return 1;
  } catch (const fs::filesystem_error& e) {
    std::cerr << "corvane_embed: " << e.what() << '\n';
    return 1;
  }
}
