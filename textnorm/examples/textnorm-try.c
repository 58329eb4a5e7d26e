/* Tries the library's C entries from the command line:
 *   textnorm-try MODE TEXT       prints the entry's result, or "(null)" with exit status 1
 *   textnorm-try --table FILE    runs a table of MODE<TAB>TEXT<TAB>EXPECTED rows
 *   textnorm-try --version       prints the interface version
 * MODE: itn, itn-sentence, itn-options:A:S:K, tn, tn-sentence or fst:CODE. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <textnorm/textnorm.h>

static int usage(void) {
    fprintf(stderr,
            "usage: textnorm-try MODE TEXT\n"
            "       textnorm-try --table FILE\n"
            "       textnorm-try --version\n"
            "MODE: itn, itn-sentence, itn-options:A:S:K, tn, tn-sentence, fst:CODE\n");
    return 2;
}

/* Runs one mode; *known is cleared for a mode that does not exist. */
static char *run(const char *mode, const char *text, int *known) {
    *known = 1;
    if (strcmp(mode, "itn") == 0) return nemo_normalize(text);
    if (strcmp(mode, "itn-sentence") == 0) return nemo_normalize_sentence(text);
    if (strcmp(mode, "tn") == 0) return nemo_tn_normalize(text);
    if (strcmp(mode, "tn-sentence") == 0) return nemo_tn_normalize_sentence(text);
    if (strncmp(mode, "fst:", 4) == 0) return nemo_tn_fst(text, mode + 4);
    if (strncmp(mode, "itn-options:", 12) == 0) {
        long aviation, span, keep;
        char end;
        if (sscanf(mode + 12, "%ld:%ld:%ld%c", &aviation, &span, &keep, &end) == 3 && span >= 0)
            return nemo_normalize_sentence_with_options(text, (int32_t)aviation, (uint32_t)span, (int32_t)keep);
    }
    *known = 0;
    return NULL;
}

/* Splits a line at its tabs in place; returns the number of fields (at most `max`). */
static int fields(char *line, char **out, int max) {
    int n = 0;
    out[n++] = line;
    for (char *p = line; *p != '\0' && n < max; ++p) {
        if (*p == '\t') {
            *p = '\0';
            out[n++] = p + 1;
        }
    }
    return n;
}

static int table(const char *path) {
    FILE *file = fopen(path, "r");
    if (file == NULL) {
        perror(path);
        return 2;
    }
    char line[8192];
    int passed = 0, failed = 0, number = 0;
    while (fgets(line, sizeof line, file) != NULL) {
        ++number;
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#') continue;
        char *f[3];
        const int n = fields(line, f, 3);
        if (strcmp(f[0], "clear-rules") == 0) {
            nemo_clear_rules();
            printf("clear-rules\n");
            continue;
        }
        if (n != 3) {
            printf("line %d: FAIL (expected three fields)\n", number);
            ++failed;
            continue;
        }
        if (strcmp(f[0], "rule") == 0) {
            nemo_add_rule(f[1], f[2]);
            printf("rule\t%s\t%s\n", f[1], f[2]);
            continue;
        }
        int known;
        char *result = run(f[0], f[1], &known);
        const char *shown = result != NULL ? result : "(null)";
        if (known && strcmp(shown, f[2]) == 0) {
            printf("ok\t%s\t%s\t%s\n", f[0], f[1], shown);
            ++passed;
        } else {
            printf("FAIL\t%s\t%s\tgot \"%s\", expected \"%s\"\n", f[0], f[1], known ? shown : "(no such mode)", f[2]);
            ++failed;
        }
        nemo_free_string(result);
    }
    fclose(file);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s\n", nemo_version());
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--table") == 0) return table(argv[2]);
    if (argc != 3) return usage();
    int known;
    char *result = run(argv[1], argv[2], &known);
    if (!known) return usage();
    printf("%s\n", result != NULL ? result : "(null)");
    const int status = result != NULL ? 0 : 1;
    nemo_free_string(result);
    return status;
}
