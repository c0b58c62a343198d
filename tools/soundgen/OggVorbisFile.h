// Writes sample frames to an Ogg Vorbis file with libvorbisenc.
#pragma once

#include <string>
#include <vector>

// `samples` holds interleaved frames of `channels` floats in [-1, 1]. The stream's last granule is the frame
// count, so a decoder gives back exactly as many frames. False when the file cannot be written.
bool WriteOggVorbis(const std::string& path, const std::vector<float>& samples, int channels, int rate, float quality);
