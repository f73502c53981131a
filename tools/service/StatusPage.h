// The status page at GET /: one page of HTML, CSS and a little JavaScript, served from the binary. It reads
// the API as any client does (cameras, storage, the event stream) and triggers event recordings; when the
// service asks for a token the page asks the operator for it once and sends it as a header, never in a URL.
#pragma once

namespace vx::service {

const char* StatusPageHtml();
constexpr const char* kStatusPageContentType = "text/html; charset=utf-8";

}  // namespace vx::service
