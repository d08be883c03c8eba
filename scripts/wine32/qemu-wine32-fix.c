/* qemu-wine32-fix.c: preload library inside every 32-bit Wine process that
 * runs under qemu-i386 (scripts/wine32/setup.sh builds it with gcc -m32 and
 * the wine-preloader hook loads it). Written for qemu 7.2 and Wine 8.0 as
 * Debian 12 ships them; README.md beside this file tells the whole story.
 * It mends four things, each described where it is done:
 *   (1) MAP_FIXED_NOREPLACE, which qemu treats as a hint;
 *   (2) the trap number of fault signals, which qemu leaves at -1;
 *   (3) glibc's TLS selector, which qemu's one GDT shares between threads;
 *   (4) Wine's TEB selector, for the same reason.
 *
 * (1) mmap:
 * qemu 7.2 treats MAP_FIXED_NOREPLACE as a plain hint and may return another
 * address. Wine's anon_mmap_tryfixed() then keeps any such mapping above 2 GB
 * as "reserved", which fills the upper address space and makes the later
 * reserve_area() recursion try ~32k 64 KB pieces (about 50 s of CPU per
 * process start). Give Wine the kernel semantics instead: EEXIST when the
 * hint is not honoured. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

#include <stdarg.h>
static long real_syscall(long n, long a, long b, long c, long d, long e, long f) {
  static long (*real)(long, ...);
  if (!real) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  return real(n, a, b, c, d, e, f);
}

static void* raw_mmap(void* addr, size_t len, int prot, int flags, int fd, long long off) {
  if (off & 4095) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  long r = real_syscall(SYS_mmap2, (long)addr, (long)len, prot, flags, fd, (long)(off >> 12));
  return (void*)r; /* syscall() already maps -errno to -1/errno */
}

static void* fixed_mmap(void* addr, size_t len, int prot, int flags, int fd, long long off) {
  void* p = raw_mmap(addr, len, prot, flags, fd, off);
  if ((flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED) && p != MAP_FAILED && p != addr) {
    real_syscall(SYS_munmap, (long)p, (long)len, 0, 0, 0, 0);
    errno = EEXIST;
    return MAP_FAILED;
  }
  return p;
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  return fixed_mmap(addr, len, prot, flags, fd, off);
}
void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off64_t off) {
  return fixed_mmap(addr, len, prot, flags, fd, off);
}

/* (2) qemu 7.2 puts -1 in sigcontext.trapno (it resets exception_index before it
 * builds the signal frame). Wine's i386 handlers pick the exception code from
 * trapno, so a NULL write becomes EXCEPTION_ILLEGAL_INSTRUCTION ("Got
 * unexpected trap -1") instead of EXCEPTION_ACCESS_VIOLATION, and Wine's own
 * page-fault handling (guard pages, write watches) is skipped. Rebuild trapno
 * from si_code before Wine's handler runs. No libc calls in the trampolines. */
#include <signal.h>
#include <ucontext.h>
typedef void (*sa_fn)(int, siginfo_t*, void*);
static sa_fn wine_segv, wine_fpe;

static void fix_trapno(int sig, siginfo_t* si, void* uc) {
  greg_t* g = ((ucontext_t*)uc)->uc_mcontext.gregs;
  if (g[REG_TRAPNO] != -1) return;
  if (sig == SIGSEGV)
    g[REG_TRAPNO] = (si->si_code == SEGV_MAPERR || si->si_code == SEGV_ACCERR) ? 14 /* #PF */ : 13 /* #GP */;
  else if (sig == SIGFPE)
    g[REG_TRAPNO] = (si->si_code == FPE_INTDIV || si->si_code == FPE_INTOVF) ? 0 /* #DE */ : 16 /* #MF */;
}
static void segv_tramp(int sig, siginfo_t* si, void* uc) {
  fix_trapno(sig, si, uc);
  wine_segv(sig, si, uc);
}
static void fpe_tramp(int sig, siginfo_t* si, void* uc) {
  fix_trapno(sig, si, uc);
  wine_fpe(sig, si, uc);
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  struct sigaction copy;
  if (act && (act->sa_flags & SA_SIGINFO) && (sig == SIGSEGV || sig == SIGFPE) && act->sa_sigaction != segv_tramp &&
      act->sa_sigaction != fpe_tramp) {
    copy = *act;
    if (sig == SIGSEGV) {
      wine_segv = act->sa_sigaction;
      copy.sa_sigaction = segv_tramp;
    } else {
      wine_fpe = act->sa_sigaction;
      copy.sa_sigaction = fpe_tramp;
    }
    act = &copy;
  }
  static int (*real)(int, const struct sigaction*, struct sigaction*);
  if (!real) real = (int (*)(int, const struct sigaction*, struct sigaction*))dlsym(RTLD_NEXT, "sigaction");
  return real(sig, act, old);
}

/* (3) qemu-i386 7.2 keeps ONE GDT for all guest threads, so glibc's TLS entry
 * (GDT 6, %gs = 0x33) holds the base of the most recently created thread.
 * Reloading %gs, which Wine does in its signal handlers and syscall returns,
 * then gives a thread another thread's TLS (stack-protector aborts, crashes).
 * Give every thread a private LDT descriptor for %gs instead (entries below
 * 512; Wine leaves those to libc when %gs is an LDT selector). */
#include <asm/ldt.h>
#include <pthread.h>
#define TLS_LDT_FIRST 1
#define TLS_LDT_COUNT 511
static unsigned char ldt_used[TLS_LDT_FIRST + TLS_LDT_COUNT];
static unsigned ldt_next = TLS_LDT_FIRST;
static volatile int ldt_lock_word, create_lock_word;
static pthread_key_t ldt_key;

static void spin_lock(volatile int* l) {
  while (__sync_lock_test_and_set(l, 1))
    while (*l) __builtin_ia32_pause();
}
static void spin_unlock(volatile int* l) { __sync_lock_release(l); }
static unsigned short get_gs(void) {
  unsigned short s;
  __asm__ volatile("movw %%gs,%0" : "=r"(s));
  return s;
}
static void set_gs(unsigned short s) { __asm__ volatile("movw %0,%%gs" ::"r"(s) : "memory"); }
static unsigned long tls_base(void) {
  unsigned long b;
  __asm__ volatile("movl %%gs:0,%0" : "=r"(b));
  return b;
}

static void write_desc(int entry, unsigned long base, int gdt) {
  struct user_desc d = {0};
  d.entry_number = (unsigned)entry;
  d.base_addr = base;
  d.limit = 0xfffff;
  d.seg_32bit = 1;
  d.limit_in_pages = 1;
  d.useable = 1;
  if (gdt)
    real_syscall(SYS_set_thread_area, (long)&d, 0, 0, 0, 0, 0);
  else
    real_syscall(SYS_modify_ldt, 1, (long)&d, sizeof d, 0, 0, 0);
}

/* give the calling thread its own LDT selector for its current TLS base */
static void private_gs(void) {
  unsigned i, idx = 0;
  spin_lock(&ldt_lock_word);
  for (i = 0; i < TLS_LDT_COUNT && !idx; i++) /* round robin: reuse the oldest freed entry last */
  {
    unsigned e = TLS_LDT_FIRST + (ldt_next - TLS_LDT_FIRST + i) % TLS_LDT_COUNT;
    if (!ldt_used[e]) {
      idx = e;
      ldt_used[e] = 1;
      ldt_next = e + 1;
    }
  }
  spin_unlock(&ldt_lock_word);
  if (!idx) return; /* out of entries: keep the GDT selector */
  write_desc((int)idx, tls_base(), 0);
  set_gs((unsigned short)((idx << 3) | 7));
  pthread_setspecific(ldt_key, (void*)(unsigned long)idx);
}
static void release_gs(void* v) {
  spin_lock(&ldt_lock_word);
  ldt_used[(unsigned long)v] = 0;
  spin_unlock(&ldt_lock_word);
}

struct start {
  void* (*fn)(void*);
  void* arg;
};
static void* thread_tramp(void* p) {
  struct start s = *(struct start*)p;
  free(p);
  private_gs();
  return s.fn(s.arg);
}

int pthread_create(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  struct start* s;
  sigset_t all, old;
  unsigned short mine = get_gs();
  int r;

  if (!real)
    real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  if (!(mine & 4)) return real(t, attr, fn, arg); /* %gs not ours: leave glibc alone */
  if (!(s = malloc(sizeof *s))) return EAGAIN;
  s->fn = fn;
  s->arg = arg;
  /* glibc gives the child GDT entry (%gs >> 3): lend it GDT 6, holding our own base */
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  spin_lock(&create_lock_word);
  write_desc(6, tls_base(), 1);
  set_gs(0x33);
  r = real(t, attr, thread_tramp, s);
  set_gs(mine);
  spin_unlock(&create_lock_word);
  pthread_sigmask(SIG_SETMASK, &old, NULL);
  if (r) free(s);
  return r;
}

/* (4) Wine on Linux puts the TEB selector (%fs) in a GDT TLS slot, set per thread
 * with set_thread_area(); with qemu's single GDT every thread would see the
 * last thread's TEB. Refuse the slot so Wine gives each thread an LDT entry. */
long syscall(long n, ...) {
  long a[6];
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < 6; i++) a[i] = va_arg(ap, long);
  va_end(ap);
  if (n == SYS_set_thread_area && a[0] && ((struct user_desc*)a[0])->entry_number == (unsigned)-1) {
    errno = ENOSYS;
    return -1;
  }
  return real_syscall(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* keep the 32-bit library out of the environment of native (64-bit) children */
__attribute__((constructor)) static void drop_preload(void) {
  unsetenv("LD_PRELOAD");
  if (get_gs() == 0x33 && !pthread_key_create(&ldt_key, release_gs)) private_gs();
}
