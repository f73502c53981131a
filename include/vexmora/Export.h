// vexmora/Export.h: VEXMORA_API, the mark of what libvexmora exports; the other public headers include it.
#pragma once

#if defined(__GNUC__) && !defined(_WIN32)
#define VEXMORA_API __attribute__((visibility("default")))
#else
#define VEXMORA_API
#endif
