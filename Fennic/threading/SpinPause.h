#pragma once

// One step of a short busy wait: tells the processor that the thread spins, so
// that it neither floods the memory bus nor starves the other hardware thread.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
