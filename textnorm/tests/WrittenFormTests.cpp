// The forms people write, in each language's conventions, as a reader of that language says them aloud:
// a table per language and class, each form of a kind a newspaper prints. Every form is read through the
// language's entry, by the class named, and all of a language's forms together as one text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "GrammarChecks.h"
#include "textnorm/src/fst/languages.h"

namespace {

namespace f = textnorm::fst;
using textnorm::testing::check_classes;

// Reads whole sentences, to test where a form begins and ends among other words. The result of
// normalizer is called at once, so the code must be one it knows. Language and text are added to
// the message because a row alone does not say whose grammars failed.
void expect_sentences(const char* language, const std::vector<std::pair<const char*, const char*>>& sentences) {
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::normalizer(language)(text), spoken) << language << " " << text;
}

// Day and month may come in either order, with a blank, comma, point or hyphen between the parts,
// and the spoken form still puts the day first and links the parts with "de".
TEST(WrittenFormsEs, DatesWithoutTheLinkingWordOrWithTheMonthFirst) {
    // A plain 1 is "uno"; the ordinal sign makes it "primero". An empty class marks a form that no
    // class may claim.
    check_classes("es", {
        {"1 enero", "uno de enero", "date"},
        {"31 marzo", "treinta y uno de marzo", "date"},
        {"10 mayo 1990", "diez de mayo de mil novecientos noventa", "date"},
        {"mayo 10, 1990", "diez de mayo de mil novecientos noventa", "date"},
        {"abril 30 de 2024", "treinta de abril de dos mil veinticuatro", "date"},
        {"Septiembre 16, 1810", "dieciséis de septiembre de mil ochocientos diez", "date"},
        {"1.º de mayo", "primero de mayo", "date"},
        {"1º de enero de 2024", "primero de enero de dos mil veinticuatro", "date"},
        {"5 ene. 2024", "cinco de enero de dos mil veinticuatro", "date"},
        {"12.10.1492", "doce de octubre de mil cuatrocientos noventa y dos", "date"},
        {"05-05-2024", "cinco de mayo de dos mil veinticuatro", "date"},
        // No such day: the numbers read, the month stays a word.
        {"31 febrero", "treinta y uno febrero", ""},
    }, "; ");
    // In the last row 24 counts the people. Two digits after the month must not be taken for a
    // year there.
    expect_sentences("es", {
        // The month before the day without a year only where a clause ends: "mayo 10 personas" is no date.
        {"El plazo vence el abril 30.", "El plazo vence el treinta de abril."},
        {"En mayo 10 personas vinieron.", "En mayo diez personas vinieron."},
        {"Nació el 10 mayo 1990 en Lima.", "Nació el diez de mayo de mil novecientos noventa en Lima."},
        {"El 1 enero 24 personas llegaron.", "El uno de enero veinticuatro personas llegaron."},
    });
}

// A quarter and a half have words of their own, "y cuarto" and "y media", while 45 minutes are
// counted: "trece y cuarenta y cinco". A full hour ends in "en punto", with or without written
// zeros. 25 is no hour, so that text comes back unchanged.
TEST(WrittenFormsEs, TheClockWithAColonAPointAndH) {
    check_classes("es", {
        {"1.00 h", "una en punto", "time"},
        {"22.15 h", "veintidós y cuarto", "time"},
        {"13:45 h", "trece y cuarenta y cinco", "time"},
        {"01 h", "una en punto", "time"},
        {"09 h", "nueve en punto", "time"},
        {"25.00 h", "25.00 h", ""},
    }, "; ");
    // 10 and 04 would fit a clock as well as 10 and 30 do, so the digits cannot decide; the
    // article before them does.
    expect_sentences("es", {
        {"El tren sale a las 22.15 h.", "El tren sale a las veintidós y cuarto."},
        // A point parts the hour from the minutes after "la" or "las" too; elsewhere it may be a version.
        {"Abre a las 10.30 y cierra a la 1.00.", "Abre a las diez y media y cierra a la una en punto."},
        {"Instale Ubuntu 10.04 antes.", "Instale Ubuntu 10.04 antes."},
    });
}

// The number agrees with its currency: "libras" turns 1800 into "mil ochocientas" and "rupias" 500
// into "quinientas", and a single one takes the singular, "un franco suizo".
TEST(WrittenFormsEs, CurrenciesOfTheWorldBeforeAndAfterTheAmount) {
    // A point groups thousands, so "1.000 MX$" is a thousand; a comma starts the cents, as in
    // "5,50 CAD". Letters before the sign belong to the currency: "R$" is reales and "US$"
    // dólares.
    check_classes("es", {
        {"£1800", "mil ochocientas libras", "money"},
        {"20 GBP", "veinte libras", "money"},
        {"¥1000", "mil yenes", "money"},
        {"₹500", "quinientas rupias", "money"},
        {"10 CHF", "diez francos suizos", "money"},
        {"1 CHF", "un franco suizo", "money"},
        {"R$ 50", "cincuenta reales", "money"},
        {"US$ 20", "veinte dólares", "money"},
        {"1.000 MX$", "mil pesos mexicanos", "money"},
        {"5,50 CAD", "cinco dólares canadienses con cincuenta centavos", "money"},
        {"₩5000", "cinco mil wones", "money"},
    }, "; ");
}

// In a mixed number the unit stands before the fraction, and a half agrees with it: "dos
// kilogramos y medio" but "una hora y media".
TEST(WrittenFormsEs, SquareAndCubicUnitsAndMixedNumbers) {
    // 21 shortens to "veintiún" before a masculine unit. The plain digit in "m3" reads as the
    // raised one does.
    check_classes("es", {
        {"3 3/5 m", "tres metros y tres quintos", "measure"},
        {"2 1/2 kg", "dos kilogramos y medio", "measure"},
        {"1 1/2 h", "una hora y media", "measure"},
        {"50 m²", "cincuenta metros cuadrados", "measure"},
        {"1 m²", "un metro cuadrado", "measure"},
        {"21 km²", "veintiún kilómetros cuadrados", "measure"},
        {"3 m3", "tres metros cúbicos", "measure"},
        {"500 cm³", "quinientos centímetros cúbicos", "measure"},
        {"1 ha", "una hectárea", "measure"},
        {"3 t", "tres toneladas", "measure"},
    }, "; ");
}

// The country code is one number, 34 being "treinta y cuatro", while the groups after it are read
// digit by digit. A comma in the spoken form marks each gap between groups.
TEST(WrittenFormsEs, TelephoneNumbersAndElectronicAddresses) {
    check_classes("es", {
        {"+34 912 345 678", "más treinta y cuatro, nueve uno dos, tres cuatro cinco, seis siete ocho", "telephone"},
        {"+52 55 1234 5678", "más cincuenta y dos, cinco cinco, uno dos tres cuatro, cinco seis siete ocho", "telephone"},
        {"maria.lopez@correo.es", "maria punto lopez arroba correo punto es", "electronic"},
        {"www.boe.es", "uve doble uve doble uve doble punto boe punto es", "electronic"},
        {"https://www.rae.es/diccionario",
         "h t t p s dos puntos barra barra uve doble uve doble uve doble punto rae punto es barra diccionario", "electronic"},
    }, "; ");
}

// The comma is the decimal sign even beside a dollar sign: "$2,000" is two with three spoken
// zeros, while the point in "1.000 RUB" groups a thousand. With pence to name, "5,50 £" is read as
// pounds and pence instead.
TEST(WrittenFormsDe, CurrenciesAmountsAndTheNullthOrdinal) {
    // The word before an ordinal picks its ending: "der nullte" but "am nullten". The number one
    // follows the gender of the currency, hence "eine Rupie".
    check_classes("de", {
        {"$2,000", "zwei Komma null null null Dollar", "money"},
        {"$2,0", "zwei Komma null Dollar", "money"},
        {"10 CHF", "zehn Franken", "money"},
        {"Fr. 20", "zwanzig Franken", "money"},
        {"100 ¥", "einhundert Yen", "money"},
        {"₹1", "eine Rupie", "money"},
        {"₹500", "fünfhundert Rupien", "money"},
        {"5,50 £", "fünf Pfund fünfzig Pence", "money"},
        {"20 GBP", "zwanzig Pfund", "money"},
        {"1.000 RUB", "eintausend Rubel", "money"},
        {"der 0. Versuch", "der nullte Versuch", "ordinal"},
        {"am 0. Tag", "am nullten Tag", "ordinal"},
    }, "; ");
    expect_sentences("de", {
        // "N." reads as an ordinal before a word only: at a sentence's end it is a number and a full stop.
        {"Es waren 2.", "Es waren zwei."},
    });
}

// After "am" or "vom" the day ends in -en, as in "dritten"; a date standing alone takes -er, as in
// "fünfter".
TEST(WrittenFormsDe, DatesTimesAndMeasures) {
    // One o'clock is "ein Uhr", not "eins". A half joins its number into one word, "zweieinhalb",
    // whereas 3 3/4 stays apart as "drei drei Viertel".
    check_classes("de", {
        {"am 3.5.", "am dritten Mai", "date"},
        {"vom 1.4.", "vom ersten April", "date"},
        {"05-05-2024", "fünfter Mai zweitausendvierundzwanzig", "date"},
        {"1 Uhr", "ein Uhr", "time"},
        {"10 Uhr", "zehn Uhr", "time"},
        {"10.30 h", "zehn Uhr dreißig", "time"},
        {"10:30 h", "zehn Uhr dreißig", "time"},
        {"2 1/2 kg", "zweieinhalb Kilogramm", "measure"},
        {"1 1/2 h", "eineinhalb Stunden", "measure"},
        {"3 3/4 l", "drei drei Viertel Liter", "measure"},
        {"20 m³", "zwanzig Kubikmeter", "measure"},
        {"1 m³", "ein Kubikmeter", "measure"},
        {"5 cm²", "fünf Quadratzentimeter", "measure"},
        {"80 qm", "achtzig Quadratmeter", "measure"},
    }, "; ");
    // Both rows contain the same characters, "3.5.". Only the word before them tells the date from
    // the version, so a rule that looks at the digits alone would break one of the two.
    expect_sentences("de", {
        {"Er kam am 3.5. und blieb bis zum 10.5. in Berlin.", "Er kam am dritten Mai und blieb bis zum zehnten Mai in Berlin."},
        // A day and month without a year only after the words that choose the ending: alone it may be a version.
        {"Er nutzt Python 3.5.", "Er nutzt Python 3.5."},
    });
}

// An area code keeps its zero: "(030)" is "null drei null". Brackets, slash, hyphen and blank only
// part the groups and are not spoken, whereas the slashes of a web address are.
TEST(WrittenFormsDe, TelephoneNumbersAndElectronicAddresses) {
    check_classes("de", {
        {"+49 30 1234567", "plus neunundvierzig, drei null, eins zwei drei vier fünf sechs sieben", "telephone"},
        {"(030) 1234567", "null drei null, eins zwei drei vier fünf sechs sieben", "telephone"},
        {"030/123 4567", "null drei null, eins zwei drei, vier fünf sechs sieben", "telephone"},
        {"0800-123456", "null acht null null, eins zwei drei vier fünf sechs", "telephone"},
        {"jan@example.de", "jan ät example Punkt de", "electronic"},
        {"www.bundestag.de", "w w w Punkt bundestag Punkt de", "electronic"},
        {"https://www.tagesschau.de/inland",
         "h t t p s Doppelpunkt Schrägstrich Schrägstrich w w w Punkt tagesschau Punkt de Schrägstrich inland", "electronic"},
    }, "; ");
}

// Only the first day of the month is an ordinal here: "1er" gives "premier", while "3 févr." gives
// "trois février".
TEST(WrittenFormsFr, DatesTelephoneNumbersAndElectronicAddresses) {
    // Points part dates and telephone numbers alike, so the shape decides: three groups ending in
    // a year for 14.07.1789, five pairs for 01.23.45.67.89. After +33 the first group is a single
    // digit, read "un" where the national form has "zéro un".
    check_classes("fr", {
        {"1er janv. 2024", "premier janvier deux mille vingt-quatre", "date"},
        {"3 févr.", "trois février", "date"},
        {"14.07.1789", "quatorze juillet mille sept cent quatre-vingt-neuf", "date"},
        {"05-05-2024", "cinq mai deux mille vingt-quatre", "date"},
        // The pairs of a French number read as numbers.
        {"01 23 45 67 89", "zéro un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf", "telephone"},
        {"01.23.45.67.89", "zéro un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf", "telephone"},
        {"+33 1 23 45 67 89", "plus trente-trois, un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf", "telephone"},
        {"marie@exemple.fr", "marie arobase exemple point fr", "electronic"},
        {"www.lemonde.fr", "double v double v double v point lemonde point fr", "electronic"},
        {"https://www.service-public.fr",
         "h t t p s deux-points slash slash double v double v double v point service tiret public point fr", "electronic"},
    }, "; ");
    // The full stop touches the last pair. Since points also part the pairs of a number, this one
    // must stay the sentence's own and be kept.
    expect_sentences("fr", {{"Appelez le 01 23 45 67 89.", "Appelez le zéro un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf."}});
}

// Devanagari and ASCII digits must lead to the same words, so 15 August 1947 appears in both. The
// year is read by hundreds, nineteen hundred and forty-seven, whereas the amount 1800 is read as
// one thousand eight hundred.
TEST(WrittenFormsHi, CurrenciesDatesTimesUnitsTelephoneNumbersAndAddresses) {
    // A full hour drops its minutes, while 10:30 names them. The stop in "500 रु." belongs to the
    // abbreviation and goes with it. In telephone numbers 91 after the plus is one number, and the
    // other digits are read singly.
    check_classes("hi", {
        {"£1800", "एक हज़ार आठ सौ पाउंड", "money"},
        {"₩760", "सात सौ साठ वॉन", "money"},
        {"€5.50", "पाँच यूरो पचास सेंट", "money"},
        {"$5.50", "पाँच डॉलर पचास सेंट", "money"},
        {"100 GBP", "एक सौ पाउंड", "money"},
        {"¥200", "दो सौ येन", "money"},
        {"500 रु.", "पाँच सौ रुपये", "money"},
        {"06-05", "छह मई", "date"},
        {"३१-०५", "इकतीस मई", "date"},
        {"15-08-1947", "पंद्रह अगस्त उन्नीस सौ सैंतालीस", "date"},
        {"15.08.1947", "पंद्रह अगस्त उन्नीस सौ सैंतालीस", "date"},
        {"१५/०८/१९४७", "पंद्रह अगस्त उन्नीस सौ सैंतालीस", "date"},
        {"10:30 बजे", "दस बजकर तीस मिनट", "time"},
        {"10:00 बजे", "दस बजे", "time"},
        {"50 m²", "पचास वर्ग मीटर", "measure"},
        {"2 km²", "दो वर्ग किलोमीटर", "measure"},
        {"3 m³", "तीन घन मीटर", "measure"},
        {"5 mm", "पाँच मिलीमीटर", "measure"},
        {"100 km/h", "एक सौ किलोमीटर प्रति घंटा", "measure"},
        {"+91 98765 43210", "प्लस इक्यानबे, नौ आठ सात छह पाँच, चार तीन दो एक शून्य", "telephone"},
        {"011-23456789", "शून्य एक एक, दो तीन चार पाँच छह सात आठ नौ", "telephone"},
        {"ravi@example.in", "ravi एट द रेट example डॉट in", "electronic"},
        // Four digits after the area code are no telephone number: a postcode.
        {"02110-1301", "02110-1301", ""},
        // A day and month need two digits each: "6-5" is a score.
        {"6-5", "6-5", ""},
    }, ", ");
    expect_sentences("hi", {{"इसकी कीमत £1800 है।", "इसकी कीमत एक हज़ार आठ सौ पाउंड है।"}});
}

// Before a unit 2 is "两", not "二". The letters in "HK$" are part of the currency and must not be
// left standing before the amount.
TEST(WrittenFormsZh, CurrenciesAndSquareAndCubicUnits) {
    check_classes("zh", {
        {"£30", "三十英镑", "money"},
        {"HK$100", "一百港元", "money"},
        {"100 USD", "一百美元", "money"},
        {"₩5000", "五千韩元", "money"},
        {"100m²", "一百平方米", "measure"},
        {"3m³", "三立方米", "measure"},
        {"2km²", "两平方公里", "measure"},
    }, "、");
    // No blanks surround the forms here: characters or punctuation touch them on both sides, so
    // their borders cannot be found by looking for spaces.
    expect_sentences("zh", {{"面积100m²，租金£30。", "面积一百平方米，租金三十英镑。"}});
}

}  // namespace
