#include "tools/service/Metrics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/feed/Feed.h"

namespace vx::service {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

constexpr const char* kStates[] = {"connecting", "buffering", "recording", "stalled", "lost"};

ClientMetric Sample(std::vector<ClientMetric::Label> labels, MetricType type, double value) {
    ClientMetric m;
    m.label = std::move(labels);
    (type == MetricType::Counter ? m.counter.value : m.gauge.value) = value;
    return m;
}

// The families of the page, in order, each made on its first sample.
class CPage {
public:
    void Add(const std::string& name, const std::string& help, MetricType type, std::vector<ClientMetric::Label> labels,
             double value) {
        auto it = m_index.find(name);
        if (it == m_index.end()) {
            it = m_index.emplace(name, m_families.size()).first;
            MetricFamily family;
            family.name = name;
            family.help = help;
            family.type = type;
            m_families.push_back(std::move(family));
        }
        m_families[it->second].metric.push_back(Sample(std::move(labels), type, value));
    }
    std::string Text() const {
        std::ostringstream out;
        prometheus::TextSerializer().Serialize(out, m_families);
        return out.str();
    }

private:
    std::vector<MetricFamily> m_families;
    std::map<std::string, std::size_t> m_index;
};

void AddCamera(CPage& page, const CCameraMetrics& c) {
    const auto counter = MetricType::Counter;
    const auto gauge = MetricType::Gauge;
    const ClientMetric::Label camera{"camera", c.m_name};
    page.Add("vexmora_frames_total", "Frames taken in from the camera.", counter, {camera, {"kind", "video"}},
             static_cast<double>(c.m_video_frames));
    page.Add("vexmora_frames_total", "", counter, {camera, {"kind", "audio"}}, static_cast<double>(c.m_audio_frames));
    page.Add("vexmora_received_bytes_total", "Bytes of encoded frames taken in from the camera.", counter,
             {camera, {"kind", "video"}}, static_cast<double>(c.m_video_bytes));
    page.Add("vexmora_received_bytes_total", "", counter, {camera, {"kind", "audio"}},
             static_cast<double>(c.m_audio_bytes));
    for (const auto& [reason, n] : c.m_refused) {
        page.Add("vexmora_frames_refused_total", "Frames the recorder refused, by its reason.", counter,
                 {camera, {"reason", reason}}, static_cast<double>(n));
    }
    page.Add("vexmora_stalls_total", "Times the camera fell silent.", counter, {camera},
             static_cast<double>(c.m_stalls));
    page.Add("vexmora_losses_total", "Times the camera was lost (its input failed).", counter, {camera},
             static_cast<double>(c.m_losses));
    page.Add("vexmora_reconnects_total", "Times a lost camera came back.", counter, {camera},
             static_cast<double>(c.m_reconnects));
    page.Add("vexmora_recordings_total", "Recordings begun.", counter, {camera}, static_cast<double>(c.m_recordings));
    page.Add("vexmora_recording", "1 while the camera records.", gauge, {camera}, c.m_recording ? 1.0 : 0.0);
    for (const char* state : kStates) {
        page.Add("vexmora_camera_state", "1 for the state the camera is in.", gauge, {camera, {"state", state}},
                 c.m_state == state ? 1.0 : 0.0);
    }
    page.Add("vexmora_buffered_seconds", "Seconds of pre-record held in memory.", gauge, {camera},
             c.m_buffered_seconds);
}

std::int64_t StatusKilobytes(const std::string& status, const std::string& key) {
    const auto at = status.find("\n" + key + ":");
    if (at == std::string::npos) return 0;
    return std::strtoll(status.c_str() + at + key.size() + 2, nullptr, 10);
}

}  // namespace

void AddFeedFigures(const vx::tool::CFeedStatus& feed, CCameraMetrics& into) {
    into.m_video_frames += feed.m_video_pushed;
    into.m_audio_frames += feed.m_audio_pushed;
    into.m_video_bytes += feed.m_video_bytes;
    into.m_audio_bytes += feed.m_audio_bytes;
    for (const auto& [result, n] : feed.m_refused) into.m_refused[vexmora::Text(result)] += n;
}

CProcessMetrics ReadProcessMetrics(double startTimeSeconds) {
    CProcessMetrics p;
    // clock() counts the CPU time of every thread of the process.
    p.m_cpu_seconds = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    p.m_start_time_seconds = startTimeSeconds;
    std::ifstream in("/proc/self/status");
    std::ostringstream text;
    text << "\n" << in.rdbuf();
    p.m_resident_bytes = StatusKilobytes(text.str(), "VmRSS") * 1024;
    p.m_virtual_bytes = StatusKilobytes(text.str(), "VmSize") * 1024;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        ++p.m_open_fds;
    }
    return p;
}

std::string MetricsText(const std::vector<CCameraMetrics>& cameras, const CStorageMetrics& storage,
                        const CProcessMetrics& process) {
    CPage page;
    for (const CCameraMetrics& c : cameras) AddCamera(page, c);
    const ClientMetric::Label root{"root", storage.m_root};
    const auto counter = MetricType::Counter;
    const auto gauge = MetricType::Gauge;
    page.Add("vexmora_storage_free_bytes", "Bytes free for the service on the storage root's disk.", gauge, {root},
             static_cast<double>(storage.m_free_bytes));
    page.Add("vexmora_storage_size_bytes", "Size of the storage root's disk.", gauge, {root},
             static_cast<double>(storage.m_capacity_bytes));
    page.Add("vexmora_files_written_total", "Files the recorder finished under the root.", counter, {root},
             static_cast<double>(storage.m_files_written));
    page.Add("vexmora_retention_deleted_files_total", "Files retention deleted.", counter, {root},
             static_cast<double>(storage.m_retention_files));
    page.Add("vexmora_retention_deleted_bytes_total", "Bytes of the files retention deleted.", counter, {root},
             static_cast<double>(storage.m_retention_bytes));
    page.Add("process_cpu_seconds_total", "User and system CPU time of the process.", counter, {},
             process.m_cpu_seconds);
    page.Add("process_resident_memory_bytes", "Resident memory of the process.", gauge, {},
             static_cast<double>(process.m_resident_bytes));
    page.Add("process_virtual_memory_bytes", "Virtual memory of the process.", gauge, {},
             static_cast<double>(process.m_virtual_bytes));
    page.Add("process_open_fds", "Open file descriptors of the process.", gauge, {},
             static_cast<double>(process.m_open_fds));
    page.Add("process_start_time_seconds", "When the process started, unix seconds.", gauge, {},
             process.m_start_time_seconds);
    return page.Text();
}

}  // namespace vx::service
