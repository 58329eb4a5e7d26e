/* The text normalization library's interface, callable from C and C++.
 *
 * Every text is NUL-terminated UTF-8. A function returning char * hands the caller a new string that only
 * nemo_free_string may release; NULL means a missing or invalid argument (or a result that would hold a
 * NUL byte). Every function may be called from any thread, and any of them may be the first call. */
#ifndef TEXTNORM_TEXTNORM_H
#define TEXTNORM_TEXTNORM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Spoken to written (English): the whole input as one expression. */
char *nemo_normalize(const char *input);
/* Spoken to written (English): a sentence, its longest recognised spans of up to 16 tokens replaced. */
char *nemo_normalize_sentence(const char *input);
/* As nemo_normalize_sentence; non-zero `aviation` reads word groups one after another (three forty five:
 * 345), `max_span_tokens` 0 means 16, and non-zero `keep_lone_second` keeps a lone "second" a word. */
char *nemo_normalize_sentence_with_options(const char *input, int32_t aviation, uint32_t max_span_tokens,
                                           int32_t keep_lone_second);

/* Written to spoken (English rules): the whole input, and a sentence. */
char *nemo_tn_normalize(const char *input);
char *nemo_tn_normalize_sentence(const char *input);
/* Written to spoken through the grammars of the language: "en", "zh", "ja", "fr", "es", "de" or "hi",
 * exactly; any other code gives NULL. */
char *nemo_tn_fst(const char *input, const char *language);

/* The process-wide custom spoken-to-written rules, consulted before every built-in rule. Spoken forms are
 * compared lower-cased; adding an existing one replaces its written form. */
void nemo_add_rule(const char *spoken, const char *written);
bool nemo_remove_rule(const char *spoken);
void nemo_clear_rules(void);
size_t nemo_rule_count(void);

/* Releases a string returned by this interface; NULL is ignored. */
void nemo_free_string(char *s);
/* The interface version; a static string the caller must not free. */
const char *nemo_version(void);

#ifdef __cplusplus
}
#endif

#endif
