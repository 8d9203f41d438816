#pragma once
// A sound file played as if it were the live input: in real time, looped.
#include "paced_source.h"
#include "wav_file.h"

#include <memory>
#include <string>

namespace kivo {

class WavFileSource : public PacedSource {
public:
    explicit WavFileSource(std::string path) : path_(std::move(path)) {}
    bool available(std::string& why) override;

protected:
    void generate(std::uint8_t* dst, std::size_t n) override;

private:
    std::string path_;
    std::unique_ptr<WavFile> file_;
};

} // namespace kivo
