// Telephone numbers and electronic addresses in the words of a language written with blanks.
#include "textnorm/grammars/common/Languages.h"

namespace textnorm::grammar {

ClassRule telephone_rule(const Fst& country_words, const Fst& group_words, const std::string& plus_word, bool pairs) {
    const Fst d = digit();
    const Fst group = compose(digit_string(1, 8), group_words);
    const Fst joint = cross(plus(chars(" -./")), accept(", "));
    const Fst groups = group + star(joint + group);
    const Fst trunk = compose(accept("0") + digit_string(1, 4), group_words);
    // After the area code five digits or more: "02110-1301" is a postcode.
    const Fst mark = chars(" -./()+");
    const Fst subscriber = compose(repeat(star(mark) + d, 5, 12) + star(mark), groups);
    const Fst international = cross("+", plus_word + " ") + compose(digit_string(1, 3), country_words) + joint + groups;
    const Fst bracketed = remove(accept("(")) + trunk + remove(accept(")")) + (cross(" ", ", ") | insert(", ")) + subscriber;
    const Fst national = trunk + cross(chars("-/"), accept(", ")) + subscriber;
    Fst forms = international | bracketed | national;
    if (pairs) forms = forms | (compose(accept("0") + d, group_words) + repeat(cross(chars(" ."), accept(", ")) + compose(d + d, group_words), 4, 4));
    // Seven digits or more, fifteen at most.
    const Fst digits = repeat(star(mark) + d, 7, 15) + star(mark);
    ClassRule rule;
    // Dearer than the other classes: a form another reads (a date with hyphens) is theirs.
    rule.classify = optimize(weight(block("telephone", field("number_part", compose(digits, forms))), kClassCost + 0.1f));
    rule.verbalize = vblock("telephone", vfield("number_part", copy_value()));
    return rule;
}

ClassRule electronic_rule(const WebWords& words) {
    const Fst letter = range(U'a', U'z') | range(U'A', U'Z');
    std::vector<Row> digit_rows;
    for (int i = 0; i < 10; ++i) digit_rows.push_back({std::to_string(i), words.digits[i]});
    // A label is read piece by piece: runs of letters as the words they spell, digits one by one, "-" and
    // "_" by name; each blank between pieces costs a little, so a run of letters stays whole.
    const Fst piece = plus(letter) | string_map(digit_rows) | cross("-", words.dash) | cross("_", words.underscore);
    const Fst label = piece + star(weight(insert(" "), 0.001f) + piece);
    const Fst dot = cross(".", " " + words.dot + " ");
    const Fst host = label + plus(dot + label);
    const Fst local = label + star((dot | cross("+", " plus ")) + label);
    const Fst email = local + cross("@", " " + words.at + " ") + host;
    const Fst www = cross(accept("www") | accept("WWW"), accept(words.www)) + dot + host;
    const Fst protocol = (cross("https", "h t t p s") | cross("http", "h t t p") | cross("ftp", "f t p")) +
                         cross("://", " " + words.colon + " " + words.slash + " " + words.slash + " ");
    const Fst spelled = string_map(digit_rows) + star(insert(" ") + string_map(digit_rows));
    const Fst port = cross(":", " " + words.colon + " ") + spelled;
    const Fst path = star(cross("/", " " + words.slash + " ") + opt(label + star(dot + label)));
    const Fst url = ((protocol + (www | host)) | www) + opt(port) + path;
    ClassRule rule;
    rule.classify = optimize(weight(block("electronic", field("address", email | url)), kClassCost));
    rule.verbalize = vblock("electronic", vfield("address", copy_value()));
    return rule;
}

}  // namespace textnorm::grammar
