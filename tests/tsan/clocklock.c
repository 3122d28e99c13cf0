// SPDX-License-Identifier: MIT
// ThreadSanitizer builds only.  The port locks are timed mutexes, whose
// timed waits glibc runs through pthread_mutex_clocklock, which this
// compiler's ThreadSanitizer does not intercept: it would see the unlock
// of a lock it never saw taken.  This definition, linked into every program
// under test, waits through pthread_mutex_timedlock, which it does
// intercept.
#define _GNU_SOURCE
#include <pthread.h>
#include <time.h>

int pthread_mutex_clocklock(pthread_mutex_t *mutex, clockid_t clock,
                            const struct timespec *deadline) {
  if (clock == CLOCK_REALTIME) return pthread_mutex_timedlock(mutex, deadline);
  // The same wait, measured from now on the real-time clock.
  struct timespec now, real;
  clock_gettime(clock, &now);
  clock_gettime(CLOCK_REALTIME, &real);
  long long left =
      ((long long)deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  const long long at = (long long)real.tv_sec * 1000000000LL + real.tv_nsec + left;
  const struct timespec until = {(time_t)(at / 1000000000LL), (long)(at % 1000000000LL)};
  return pthread_mutex_timedlock(mutex, &until);
}
