/* Times one command as a whole process: the clock runs from just before fork to the moment
 * wait4 returns, so neither a shell, `date` nor `/usr/bin/time` adds its own start-up to the
 * figure (on a slow machine each of those costs as much as a small command). Writes
 * "wall-ms peak-rss-MB" to FILE; the command's own output goes where it would.
 *
 *   folidex-bench-timer -o FILE COMMAND [ARG...]
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 4 || argv[1][0] != '-' || argv[1][1] != 'o' || argv[1][2] != '\0') {
        fprintf(stderr, "usage: %s -o FILE COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    FILE* out = fopen(argv[2], "w");
    if (!out) {
        perror(argv[2]);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        perror(argv[3]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double ms = (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
    fprintf(out, "%.1f %.1f\n", ms, (double)usage.ru_maxrss / 1024.0);
    fclose(out);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 1;
}
