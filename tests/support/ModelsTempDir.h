// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Makes a uniquely named folder under the system's temporary directory when constructed and
// deletes it when destroyed, so paths from Path and Write are good only while the object lives.
// Read takes such a full path, not a bare name. Copying is off because two owners would delete the
// same folder. WavBytes builds its content in memory, ready to hand to Write.
class ModelsTempDir {
public:
    ModelsTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelo-models-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
    }
    ~ModelsTempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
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

// The bytes of a PCM WAV file (a LIST chunk before "fmt ", as some writers put it).
inline std::string WavBytes(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<short>& samples) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data;
    for (short s : samples) data += u16(static_cast<uint16_t>(s));
    std::string fmt = u16(1) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                      u16(channels * bits / 8) + u16(bits);
    std::string body = "WAVE" + std::string("LIST") + u32(2) + "ab" + "fmt " + u32(16) + fmt + "data" +
                       u32(static_cast<uint32_t>(data.size())) + data;
    // The RIFF size counts everything after itself, from "WAVE" on: 46 bytes of headers plus the
    // data, so three 16-bit samples give 52.
    return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}
