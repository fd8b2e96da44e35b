// A race planted for the ThreadSanitizer pass: two functions of ours write one
// variable, one of them on a thread that glib started (as libvips' workers and
// the encoder's write callback are), with nothing ordering the writes. The
// pass must report it with the suppressions the suite runs with; a
// suppression that names a whole library would drop it, because the thread's
// start runs inside glib.
//
// planted_race          the race (ThreadSanitizer reports it)
// planted_race ordered  the same writes, ordered by the join (no report)
#include <glib.h>

#include <cstdio>
#include <cstring>

namespace {

// volatile: each write stays a write of its own at any optimisation.
volatile int g_shared = 0;

__attribute__((noinline)) void WriteOnGlibThread() { g_shared = g_shared + 1; }

__attribute__((noinline)) void WriteOnMainThread() { g_shared = g_shared + 2; }

gpointer GlibThreadBody(gpointer) {
    WriteOnGlibThread();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const bool ordered = argc > 1 && std::strcmp(argv[1], "ordered") == 0;
    GThread* thread = g_thread_new("planted", &GlibThreadBody, nullptr);
    if (!ordered) WriteOnMainThread();
    g_thread_join(thread);
    if (ordered) WriteOnMainThread();
    std::printf("%d\n", g_shared);
    return 0;
}
