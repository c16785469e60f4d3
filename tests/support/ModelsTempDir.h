// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ModelsTempDir {
public:
    ModelsTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelo-models-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
    }
    ~ModelsTempDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ModelsTempDir(const ModelsTempDir&) = delete;
    ModelsTempDir& operator=(const ModelsTempDir&) = delete;

    std::string Path(const std::string& name) const {
        return (std::filesystem::path(m_path) / name).string();
    }

    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
