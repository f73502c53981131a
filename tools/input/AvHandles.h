// Owning handles for the FFmpeg objects the tool reads files with, and FFmpeg's text for an error code.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace vx::tool {

struct CFormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CBsfFree {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, CFormatCloser>;
using PacketPtr = std::unique_ptr<AVPacket, CPacketFree>;
using BsfPtr = std::unique_ptr<AVBSFContext, CBsfFree>;

std::string AvError(int code);

}  // namespace vx::tool
