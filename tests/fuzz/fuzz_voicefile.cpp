// Feeds arbitrary bytes to the voice-file readers. The first byte chooses one
// road through the library, so that each input does one job; the rest is the
// file:
//   0  a plain voice object loads it (detection, header, payload,
//      unscrambling), converts it to PCM (RIFF parsing or MP3 decoding) and
//      both are saved again;
//   1  COWave loads it and saves what it holds;
//   2  COMP3 loads it, saves it and decodes it to PCM;
//   3  COOgg loads it and saves it;
//   4  the facade loads it from a file and saves it as the type (none, wave,
//      MP3, Ogg) and with or without the header that the selector's higher
//      bits choose.
// The seeds (tests/fuzz/seeds/fuzz_voicefile) start each road with a file that
// goes all the way along it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/AudioWave.h"
#include "audio/VoiceMP3.h"
#include "audio/VoiceObject.h"
#include "audio/VoiceOgg.h"
#include "audio/VoiceWave.h"
#include "platform/File.h"
#include "platform/MessageBox.h"

namespace {

// A private folder for the facade's files, removed at exit; in memory where the system offers a
// memory file system, since rewriting a disk file on every input costs more than the input's work.
class ScratchDir {
public:
    ScratchDir() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "kelo-fuzz-voice-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string Path(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void PlainObjectToPcm(std::vector<BYTE>& bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    COAudio audio;
    if (audio.Load(&file) < 0) return;
    COWave wave;
    if (audio.ConvertFormat(&wave) >= 0) {
        CMemFile out;
        wave.Save(&out);
    }
    CMemFile copy;
    audio.Save(&copy);
}

// Loads the bytes into a voice object of kind Voice, saves it again and hands it to `then`.
template <class Voice, class Then>
void LoadAndSave(std::vector<BYTE>& bytes, Then then) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    Voice voice;
    if (voice.Load(&file) < 0) return;
    CMemFile out;
    voice.Save(&out);
    then(voice);
}

void Facade(const std::vector<BYTE>& bytes, unsigned form) {
    static const ScratchDir dir;
    const std::string in = dir.Path("in.owv"), out = dir.Path("out.owv");
    {
        CFile file(in.c_str(), CFile::modeCreate | CFile::modeWrite);
        if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    COAudioWave facade;
    if (facade.Load(in.c_str()) < 0) return;
    facade.Save(out.c_str(), static_cast<COAudio::AudioType>(form % 4), (form / 4) % 2 != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetMessageBoxHandler([](const CString&, const CString&, UINT) { return IDOK; });
        return true;
    }();
    (void)quiet;
    if (size == 0 || size > (1u << 20)) return 0;

    const unsigned selector = data[0];
    std::vector<BYTE> bytes(data + 1, data + size);
    switch (selector % 5) {
        case 0:
            PlainObjectToPcm(bytes);
            break;
        case 1:
            LoadAndSave<COWave>(bytes, [](COWave&) {});
            break;
        case 2:
            LoadAndSave<COMP3>(bytes, [](COMP3& mp3) {
                COWave wave;
                mp3.ConvertFormat(&wave);
            });
            break;
        case 3:
            try {  // the Ogg classes pass the framework's exceptions on
                LoadAndSave<COOgg>(bytes, [](COOgg&) {});
            } catch (CException&) {
            }
            break;
        default:
            Facade(bytes, selector / 5);
            break;
    }
    return 0;
}
