// SPDX-License-Identifier: GPL-3.0-or-later
/* The floor of a file's analysis: read it in 1 MB pieces and sum the bytes. */
#include <stdio.h>

int main(int argc, char** argv)
{
    static unsigned char buf[1 << 20];
    unsigned long long sum = 0;
    size_t n;
    FILE* f = argc > 1 ? fopen(argv[1], "rb") : NULL;
    if (!f)
        return 2;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        for (size_t i = 0; i < n; ++i)
            sum += buf[i];
    printf("%llu\n", sum);
    return 0;
}
