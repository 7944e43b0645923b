// Clang's thread-safety attributes as macros: a lock type names itself a capability, a member names the lock
// that guards it, a function the locks it needs held (KX_REQUIRES) or not held (KX_EXCLUDES). Clang checks
// them with -Wthread-safety (the build option KX_THREAD_SAFETY); other compilers see nothing. Compile-time
// only.
#pragma once

#if defined(__clang__)
#define KX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define KX_THREAD_ATTRIBUTE(x)
#endif

// On a lock type: holding an object of it is a capability the analysis tracks.
#define KX_CAPABILITY(name) KX_THREAD_ATTRIBUTE(capability(name))
// On a scoped holder type: its constructor takes a capability and its destructor gives it back.
#define KX_SCOPED_CAPABILITY KX_THREAD_ATTRIBUTE(scoped_lockable)
// On a member: read or written only with the lock held.
#define KX_GUARDED_BY(lock) KX_THREAD_ATTRIBUTE(guarded_by(lock))
// On a pointer member: what it points at is read or written only with the lock held.
#define KX_PT_GUARDED_BY(lock) KX_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// On a function: the caller holds the locks.
#define KX_REQUIRES(...) KX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// On a function: the caller must not hold the locks (the function takes them itself).
#define KX_EXCLUDES(...) KX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// On a lock's or holder's functions: takes, gives back, or tries to take (true when taken) the capability.
#define KX_ACQUIRE(...) KX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define KX_RELEASE(...) KX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define KX_TRY_ACQUIRE(...) KX_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// On a function: the analysis does not look inside it (say why beside each use).
#define KX_NO_THREAD_SAFETY_ANALYSIS KX_THREAD_ATTRIBUTE(no_thread_safety_analysis)
