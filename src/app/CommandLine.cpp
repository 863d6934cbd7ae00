/*
 * Turns the words after the program's name into a CommandLine that says which mode to run, or into
 * a ready text and exit status to end with. ParseCommandLine walks the words once, gathers values
 * and mode flags in locals, and returns at the first word it cannot accept. Which options go
 * together is checked after the last word, since an option may stand before the mode it belongs
 * to. The order of those checks matters: --validation and --audit borrow the journal's options and
 * return before the check that refuses them without --journal. Nothing is printed here; texts
 * travel in Out and Err.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>
#include <utility>

#ifndef PC_VERSION
#error "PC_VERSION must come from the project's version"
#endif

namespace {

// Built while static objects are initialised, so nothing that uses it may run from another file's
// static initialiser, where it could still be empty.
const QString kProgram = QString::fromLatin1(kCommandName);

// Goes over the option table twice: first to join each name with its value's name and find the
// longest head, then to pad the heads to that length so the descriptions line up. The longest is
// "--reagent-lead СЕКУНДЫ" with 22 characters, so "-h, --help", with 10, gets 12 spaces of padding
// before the two that part the columns.
QString HelpText()
{
    QString text = QStringLiteral("Использование: %1 [ПАРАМЕТР]...\n"
                                  "Фотоколориметр: web-камера как фотоколориметр для пробы Ланга.\n"
                                  "\n"
                                  "Параметры:\n")
                       .arg(kProgram);
    int width = 0;
    QStringList heads;
    for (const CommandLineOption& o : CommandLineOptions()) {
        heads << (o.Argument.isEmpty() ? o.Names : o.Names + QLatin1Char(' ') + o.Argument);
        width = qMax(width, int(heads.back().size()));
    }
    // The negative width makes arg() pad on the right. Each arg() call fills the lowest place
    // marker left in the text, so a head with a %1 of its own would swallow the description.
    for (size_t i = 0; i < CommandLineOptions().size(); ++i)
        text += QStringLiteral("  %1  %2\n")
                    .arg(heads[qsizetype(i)], -width)
                    .arg(CommandLineOptions()[i].Description);
    text += QStringLiteral(
        "\n"
        "Настройки (tavrimex.ini, camera.ini, photocolorimeter.ini) и папки сканов хранятся\n"
        "в папке программы, если в неё можно записывать, иначе в папке «Фотоколориметр»\n"
        "в папке документов пользователя (обычно ~/Documents).\n");
    return text;
}

CommandLine Refused(const QString& why)
{
    // A fresh result: values already parsed, --data-dir among them, do not travel with a refusal.
    CommandLine result;
    result.Exit = true;
    result.ExitCode = 2;
    // One arg() call fills both markers at once, so a %1 the user typed stays plain text inside
    // why instead of being filled in turn.
    result.Err = QStringLiteral("%1: %2\nСправка: %1 --help\n").arg(kProgram, why);
    return result;
}

// The journal's refusals are read by the lab's scripts: one sentence on one line.
CommandLine RefusedJournal(const QString& why)
{
    CommandLine result;
    result.Exit = true;
    result.ExitCode = 2;
    // The caller's sentence brings its own full stop; the reasons given to Refused come without
    // one.
    result.Err = CommandMessage(why);
    return result;
}

} // namespace

// Built on the first call and not changed afterwards, so the reference stays good and HelpText can
// match rows by index between its passes. ParseCommandLine does not consult the table: a row
// without a branch there shows in the help and is still refused as unknown.
const std::vector<CommandLineOption>& CommandLineOptions()
{
    // A new option is one row here and one branch in ParseCommandLine.
    static const std::vector<CommandLineOption> options {
        { QStringLiteral("--analyse"), QStringLiteral("ПУТЬ"),
            QStringLiteral("измерить записанное без окна: папку скана или видеофайл") },
        { QStringLiteral("--markers"), QStringLiteral("X,Y X,Y X,Y"),
            QStringLiteral("метки образца, белого и чёрного (предпросмотр 320x240)") },
        { QStringLiteral("--tube"), QStringLiteral("X,Y"),
            QStringLiteral("метка ещё одной пробы (по одной на пробу 2, 3, …; до пяти)") },
        { QStringLiteral("--period"), QStringLiteral("N"),
            QStringLiteral("отсчёт видео каждые N секунд (по умолчанию 10)") },
        { QStringLiteral("--scan"), QStringLiteral("ЧЧ-мм-сс"),
            QStringLiteral("какое сканирование папки анализировать (по умолчанию последнее)") },
        { QStringLiteral("--norm"), QStringLiteral("МИНУТЫ"),
            QStringLiteral("норма времени Ланга: вывести и записать в отчёт заключение") },
        { QStringLiteral("--standard"), QStringLiteral("X,Y"),
            QStringLiteral("метка пробирки с эталоном: найти совпадение пробы с ним") },
        { QStringLiteral("--threshold"), QStringLiteral("D"),
            QStringLiteral("совпадение с эталоном при ΔE00 не больше D (по умолчанию 3,0)") },
        { QStringLiteral("--method"), QStringLiteral("НАЗВАНИЕ"),
            QStringLiteral("методика, по которой вывести результат проб (по умолчанию скана); с "
                           "--validation: сканирования этой методики") },
        { QStringLiteral("--grade"), QStringLiteral("СОРТ"),
            QStringLiteral("сорт методики, по норме которого судить (по умолчанию скана)") },
        { QStringLiteral("--parallels"), QStringLiteral("N"),
            QStringLiteral("параллельных определений на пробу, 1–3 (по умолчанию скана)") },
        { QStringLiteral("--reagent-lead"), QStringLiteral("СЕКУНДЫ"),
            QStringLiteral("реактив добавлен за столько секунд до начала сканирования") },
        { QStringLiteral("--end-point"), QStringLiteral("ПРАВИЛО"),
            QStringLiteral("конечная точка: raw (окно оттенка), corrected (окно оттенка по "
                           "карточкам) или standard (совпадение с эталоном)") },
        { QStringLiteral("--quiet"), QString(), QStringLiteral("не показывать ход анализа") },
        { QStringLiteral("--index"), QStringLiteral("[ПАПКА]"),
            QStringLiteral("прочитать папки сканов (по умолчанию папки данных) в журнал") },
        { QStringLiteral("--verify"), QStringLiteral("[ПАПКА]"),
            QStringLiteral("сверить папки сканов (по умолчанию папки данных) с их манифестами, "
                           "цепочкой, подписями и журналом") },
        { QStringLiteral("--journal"), QString(),
            QStringLiteral("вывести сканирования журнала (CSV или строки JSON) и выйти") },
        { QStringLiteral("--audit"), QString(),
            QStringLiteral("вывести журнал аудита (CSV или строки JSON) и выйти") },
        { QStringLiteral("--since"), QStringLiteral("ГГГГ-ММ-ДД"),
            QStringLiteral("с --journal или --audit: записи начиная с этой даты") },
        { QStringLiteral("--format"), QStringLiteral("ФОРМАТ"),
            QStringLiteral("с --journal: csv (по умолчанию), json, xlsx или csv-ru (для таблиц)") },
        { QStringLiteral("--output"), QStringLiteral("ФАЙЛ"),
            QStringLiteral("с --journal: записать в ФАЙЛ (для xlsx обязательно)") },
        { QStringLiteral("--validation"), QString(),
            QStringLiteral("отчёт о согласии прибора с глазом по журналу (с --output ФАЙЛ.pdf)") },
        { QStringLiteral("--until"), QStringLiteral("ГГГГ-ММ-ДД"),
            QStringLiteral("с --validation: сканирования по эту дату (с --since — начиная с)") },
        { QStringLiteral("--data-dir"), QStringLiteral("ПАПКА"),
            QStringLiteral("хранить настройки и сканы в ПАПКЕ") },
        { QStringLiteral("-h, --help"), QString(), QStringLiteral("показать эту справку и выйти") },
        { QStringLiteral("--version"), QString(), QStringLiteral("показать версию и выйти") },
    };
    return options;
}

// PC_VERSION has to be a quoted string, since QStringLiteral accepts nothing but a literal. There
// is no line end here; the --version branch adds it.
QString VersionText()
{
    return kProgram + QLatin1Char(' ') + QStringLiteral(PC_VERSION);
}

// Reads in two stages: the loop takes one option per round, with its value words, and the checks
// below it judge the combination. A refusal returns at once, so the user sees the first problem
// found, not a list.
CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine result;
    // The mode's values wait in these locals and reach result after the combination checks.
    // DataDir, Index and Verify are the exceptions, written to result inside the loop.
    AnalyseArguments analyse;
    bool analysing = false;
    JournalArguments journal;
    bool listing = false;
    ValidationArguments validation;
    bool validating = false;
    QString validationOnly; // an option of --validation given without it
    bool auditing = false; // --audit: the trail, with --since and --format of --journal's
    // The three "Only" texts keep the last such option seen, enough to name one in a message:
    // "--since … --format json" without a mode is refused with --format named.
    QString journalOnly; // an option of --journal given without it
    QString analysisOnly; // an option of the analysis given without --analyse
    // Options given so far: a second one would silently win over the first.
    QStringList given;
    // Takes the option's bare name, not the word as typed, so "--scan=…" and "--scan …" count as
    // the same option. The first call for a name records it, and the checks after the loop read
    // that record too; call it once per occurrence.
    const auto again = [&](const QString& option) {
        if (given.contains(option))
            return true;
        given << option;
        return false;
    };
    // Picks the form of the refusal: the six options compared here answer in one sentence with a
    // full stop, the others with the pointer to --help.
    const auto refusedAgain = [&](const QString& option) {
        const QString why = QStringLiteral("параметр %1 дан дважды").arg(option);
        return option == QLatin1String("--journal") || option == QLatin1String("--since")
                || option == QLatin1String("--format") || option == QLatin1String("--output")
                || option == QLatin1String("--validation") || option == QLatin1String("--until")
            ? RefusedJournal(why + u'.')
            : Refused(why);
    };
    // "--name VALUE" or "--name=VALUE"; false when a (non-empty) value is missing.
    const auto valueOf
        = [&](const QString& a, const char* name, qsizetype& i, QString& value) -> bool {
        // True means that the word names this option, even when no value follows; value then stays
        // empty, so each caller has to test it. The next word is taken whatever it looks like:
        // "--reagent-lead -5" gives "-5".
        const QString option = QString::fromLatin1(name);
        // The "=" is part of the prefix so that a longer name does not match a shorter one:
        // "--scanner" is not --scan.
        if (a != option && !a.startsWith(option + u'='))
            return false;
        // Everything after the first "=" is the value, later ones included: "--analyse=a=b" gives
        // "a=b".
        if (a.contains(u'='))
            value = a.section(u'=', 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        return true;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Stays bound to the option's own word when a branch moves i on to its value.
        const QString& a = arguments[i];
        // New and empty in each round; a value left over from the option before would hide a
        // missing one.
        QString value;
        if (valueOf(a, "--analyse", i, value)) {
            // Catches both "--analyse" as the last word and "--analyse=". Whether the path exists
            // is not asked here.
            if (value.isEmpty())
                return Refused(QStringLiteral("параметру --analyse нужен путь"));
            if (again(QStringLiteral("--analyse")))
                return refusedAgain(QStringLiteral("--analyse"));
            analyse.Path = value;
            analysing = true;
            continue;
        }
        // The analysis's options that take one value, and what they are missing without it.
        const struct
        {
            const char* Name;
            // The member of AnalyseArguments that takes the value, which lets one loop serve every
            // row. An option that stores one text needs just a row here.
            QString AnalyseArguments::*Value;
            const char* Missing;
        } valued[] = {
            { "--period", &AnalyseArguments::Period, "параметру --period нужно число секунд" },
            { "--scan", &AnalyseArguments::Scan, "параметру --scan нужно время ЧЧ-мм-сс" },
            { "--norm", &AnalyseArguments::Norm, "параметру --norm нужно число минут" },
            { "--standard", &AnalyseArguments::Standard, "параметру --standard нужна пара X,Y" },
            { "--threshold", &AnalyseArguments::Threshold,
                "параметру --threshold нужно число ΔE00" },
            { "--method", &AnalyseArguments::Method, "параметру --method нужно название методики" },
            { "--grade", &AnalyseArguments::Grade, "параметру --grade нужно название сорта" },
            { "--parallels", &AnalyseArguments::Parallels,
                "параметру --parallels нужно число параллельных определений" },
            { "--reagent-lead", &AnalyseArguments::ReagentLead,
                "параметру --reagent-lead нужно число секунд" },
            { "--end-point", &AnalyseArguments::EndPoint,
                "параметру --end-point нужно правило: raw, corrected или standard" },
        };
        // A continue inside the loop over the rows would merely go to the next row, so the flag
        // carries the match out to the loop over the words.
        bool taken = false;
        for (const auto& option : valued) {
            if (!valueOf(a, option.Name, i, value))
                continue;
            if (value.isEmpty())
                return Refused(QString::fromUtf8(option.Missing));
            if (again(QString::fromLatin1(option.Name)))
                return refusedAgain(QString::fromLatin1(option.Name));
            // Kept as typed. The text is not read as a number or time here, so "--period abc" gets
            // through the parser.
            analyse.*option.Value = value;
            analysisOnly = QString::fromLatin1(option.Name);
            taken = true;
            break;
        }
        if (taken)
            continue;
        // Read without valueOf, because the value may spread over several words.
        if (a == QLatin1String("--markers") || a.startsWith(QLatin1String("--markers="))) {
            if (again(QStringLiteral("--markers")))
                return refusedAgain(QStringLiteral("--markers"));
            // Whatever the list starts with must not count towards the three positions.
            analyse.Markers.clear();
            // "--markers=10,20 30,40 50,60" puts the first pair in from this word and leaves two
            // for the loop below; a fourth pair would end as a stray argument.
            if (a.contains(u'='))
                analyse.Markers << a.section(u'=', 1);
            // The positions follow as up to three words of their own.
            while (analyse.Markers.size() < 3 && i + 1 < arguments.size()
                && !arguments[i + 1].startsWith(QLatin1String("--")))
                analyse.Markers << arguments[++i];
            // Only a complete lack of positions is refused here; a list of one or two goes on as
            // it is.
            if (analyse.Markers.isEmpty())
                return Refused(QStringLiteral("параметру --markers нужны три пары X,Y"));
            analysisOnly = QStringLiteral("--markers");
            continue;
        }
        // Does not go through again(), so it may repeat, and the tubes keep the order in which
        // they were given. For the same reason given never holds --tube, and later checks must
        // look at analyse.Tubes.
        if (valueOf(a, "--tube", i, value)) {
            if (value.isEmpty())
                return Refused(QStringLiteral("параметру --tube нужна пара X,Y"));
            analyse.Tubes << value;
            analysisOnly = QStringLiteral("--tube");
            continue;
        }
        // Compared whole, since it takes no value: "--journal=x" matches no branch and ends as an
        // unknown option.
        if (a == QLatin1String("--journal")) {
            if (again(a))
                return refusedAgain(a);
            listing = true;
            continue;
        }
        if (a == QLatin1String("--validation")) {
            if (again(a))
                return refusedAgain(a);
            validating = true;
            continue;
        }
        if (valueOf(a, "--until", i, value)) {
            validation.Until = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
            // An empty text gives an invalid date as well, so this test comes first to tell a
            // missing value from a wrong one.
            if (value.isEmpty())
                return RefusedJournal(QStringLiteral("параметру --until нужна дата ГГГГ-ММ-ДД."));
            // Also refuses days that do not exist, such as 30 February. No wrong date outlives
            // this branch, so after the loop an invalid date means that the option was not given.
            if (!validation.Until.isValid())
                return RefusedJournal(
                    QStringLiteral("«%1» после --until не дата ГГГГ-ММ-ДД.").arg(value));
            if (again(QStringLiteral("--until")))
                return refusedAgain(QStringLiteral("--until"));
            validationOnly = QStringLiteral("--until");
            continue;
        }
        if (a == QLatin1String("--audit")) {
            if (again(a))
                return refusedAgain(a);
            auditing = true;
            continue;
        }
        if (valueOf(a, "--since", i, value)) {
            journal.Since = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
            if (value.isEmpty())
                return RefusedJournal(QStringLiteral("параметру --since нужна дата ГГГГ-ММ-ДД."));
            if (!journal.Since.isValid())
                return RefusedJournal(
                    QStringLiteral("«%1» после --since не дата ГГГГ-ММ-ДД.").arg(value));
            if (again(QStringLiteral("--since")))
                return refusedAgain(QStringLiteral("--since"));
            // Which mode will use the date is not known until all words are read, so both argument
            // sets get it; --output does the same.
            validation.Since = journal.Since;
            journalOnly = QStringLiteral("--since");
            continue;
        }
        if (valueOf(a, "--format", i, value)) {
            const struct
            {
                const char* Name;
                JournalArguments::Format As;
            } formats[] = {
                { "csv", JournalArguments::Format::Csv },
                { "json", JournalArguments::Format::Json },
                { "xlsx", JournalArguments::Format::Xlsx },
                { "csv-ru", JournalArguments::Format::SheetCsv },
            };
            // The match is exact and minds the case: "CSV" is refused. The iterator may be read
            // only after the test against the end below.
            const auto known = std::find_if(std::begin(formats), std::end(formats),
                [&](const auto& f) { return value == QLatin1String(f.Name); });
            if (value.isEmpty())
                return RefusedJournal(
                    QStringLiteral("параметру --format нужен формат csv, json, xlsx или csv-ru."));
            if (known == std::end(formats))
                return RefusedJournal(QStringLiteral("формат «%1» не известен: ожидается csv, "
                                                     "json, xlsx или csv-ru.")
                                          .arg(value));
            journal.As = known->As;
            if (again(QStringLiteral("--format")))
                return refusedAgain(QStringLiteral("--format"));
            journalOnly = QStringLiteral("--format");
            continue;
        }
        if (valueOf(a, "--output", i, value)) {
            if (value.isEmpty())
                return RefusedJournal(QStringLiteral("параметру --output нужен путь файла."));
            if (again(QStringLiteral("--output")))
                return refusedAgain(QStringLiteral("--output"));
            journal.Output = value;
            validation.Output = value;
            journalOnly = QStringLiteral("--output");
            continue;
        }
        if (a == QLatin1String("--quiet")) {
            if (again(a))
                return refusedAgain(a);
            analyse.Quiet = true;
            // Setting the flag alone would let --quiet pass unnoticed without --analyse.
            analysisOnly = a;
            continue;
        }
        // Answers at once, before the words that follow are looked at: "--help --bogus" prints the
        // help, "--bogus --help" is refused. ExitCode keeps its 0.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            CommandLine help;
            help.Exit = true;
            help.Out = HelpText();
            return help;
        }
        if (a == QLatin1String("--version")) {
            CommandLine version;
            version.Exit = true;
            version.Out = VersionText() + QLatin1Char('\n');
            return version;
        }
        if (a == QLatin1String("--data-dir") || a.startsWith(QLatin1String("--data-dir="))) {
            // Hides the outer value inside this branch; the reading is the same as in valueOf.
            QString value;
            if (a.contains(QLatin1Char('=')))
                value = a.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            if (value.isEmpty())
                return Refused(QStringLiteral("параметру --data-dir нужна папка"));
            if (again(QStringLiteral("--data-dir")))
                return refusedAgain(QStringLiteral("--data-dir"));
            // Kept as typed, a relative path included. It belongs to no mode and so takes no part
            // in the checks below.
            result.DataDir = value;
            continue;
        }
        bool folderOption = false;
        // Each name is paired with the optional it fills, so both options share one way of reading
        // their folder.
        for (auto [name, target] :
            { std::pair { "--index", &result.Index }, std::pair { "--verify", &result.Verify } }) {
            const QString option = QString::fromLatin1(name);
            if (a != option && !a.startsWith(option + u'='))
                continue;
            // the folder is optional: a next word that is no option is it
            QString folder = a.section(u'=', 1);
            // A single "-" is enough to stop here, so "--index -h" still shows the help. A folder
            // whose name starts with "-" has to be written as "--index=-name".
            if (!a.contains(u'=') && i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-'))
                folder = arguments[++i];
            // Without a folder the optional is still set, to an empty text; that is how "given
            // without a folder" differs from "not given".
            if (again(option))
                return refusedAgain(option);
            *target = folder;
            folderOption = true;
        }
        if (folderOption)
            continue;
        // No branch took the word, so the dash alone decides the message: "-x" is an unknown
        // option, "scan1" a stray argument. A flag with a value, such as "--quiet=1", ends here
        // too.
        if (a.startsWith(QLatin1Char('-')))
            return Refused(QStringLiteral("неизвестный параметр «%1»").arg(a));
        return Refused(QStringLiteral("лишний аргумент «%1»").arg(a));
    }
    // The names are looked up in given because analysisOnly holds just the last one: after
    // "--grade A --method B" it says --method and the stray --grade would go unseen.
    if (validating && !analysing) {
        // --method names the scans' method here; the analysis's other options have no place
        for (const char* name : { "--markers", "--period", "--scan", "--norm", "--standard",
                 "--threshold", "--grade", "--parallels", "--reagent-lead", "--quiet" })
            if (given.contains(QString::fromLatin1(name)))
                return Refused(QStringLiteral("параметр %1 действует только вместе с --analyse")
                                   .arg(QString::fromLatin1(name)));
        if (!analyse.Tubes.isEmpty())
            return Refused(QStringLiteral("параметр --tube действует только вместе с --analyse"));
        validation.Method = analyse.Method;
        // Without this the next check would refuse the --method that has just been handed to the
        // validation.
        analysisOnly.clear();
    }
    // With --analyse given these options are in their place, so the text is ignored.
    if (!analysing && !analysisOnly.isEmpty())
        return Refused(
            QStringLiteral("параметр %1 действует только вместе с --analyse").arg(analysisOnly));
    if (analysing && result.Index)
        return Refused(QStringLiteral("параметры --analyse и --index не сочетаются"));
    if (validating) {
        // With --analyse the block above was skipped, so the user is told of the clash between the
        // modes rather than of some single option.
        if (listing || analysing || result.Index)
            return Refused(
                QStringLiteral("--validation не сочетается с --journal, --analyse и --index"));
        // journalOnly will not do for this test: after "--format csv --output a.pdf" it holds
        // --output.
        if (given.contains(QStringLiteral("--format")))
            return RefusedJournal(
                QStringLiteral("у --validation нет параметра --format: отчёт — PDF."));
        if (validation.Output.isEmpty())
            return RefusedJournal(QStringLiteral(
                "--validation нужен файл отчёта: укажите его параметром --output ФАЙЛ.pdf."));
        // Compared only when both ends are given. Equal dates pass and make a range of one day.
        if (validation.Since.isValid() && validation.Until.isValid()
            && validation.Until < validation.Since)
            return RefusedJournal(QStringLiteral("дата --until раньше даты --since."));
        result.Validation = validation;
        return result;
    }
    // Reached only without --validation, which has returned by now.
    if (!validationOnly.isEmpty())
        return RefusedJournal(QStringLiteral("параметр %1 действует только вместе с --validation.")
                                  .arg(validationOnly));
    // Has to come before the journalOnly check, which would refuse --since and --format for lack
    // of --journal.
    if (auditing) {
        if (listing || analysing || result.Index || result.Verify)
            return Refused(
                QStringLiteral("--audit действует без --journal, --analyse, --index и --verify"));
        if (!journal.Output.isEmpty())
            return RefusedJournal(QStringLiteral("параметр --output не действует с --audit."));
        // Csv is the default, so --audit without --format passes.
        if (journal.As != JournalArguments::Format::Csv
            && journal.As != JournalArguments::Format::Json)
            return RefusedJournal(QStringLiteral("журнал аудита выводится только в csv или json."));
        result.Audit = journal;
        return result;
    }
    if (!listing && !journalOnly.isEmpty())
        return RefusedJournal(
            QStringLiteral("параметр %1 действует только вместе с --journal.").arg(journalOnly));
    if (listing && journal.As == JournalArguments::Format::Xlsx && journal.Output.isEmpty())
        return RefusedJournal(
            QStringLiteral("формату xlsx нужен файл: укажите его параметром --output ФАЙЛ."));
    if (listing && analysing)
        return Refused(QStringLiteral("--journal и --analyse вместе не действуют"));
    if (listing && result.Index)
        return Refused(QStringLiteral("параметры --journal и --index не сочетаются"));
    if (result.Verify && (analysing || listing || result.Index))
        return Refused(QStringLiteral("параметр --verify не сочетается с --analyse, --journal и "
                                      "--index"));
    // The checks above leave at most one of Analyse, Journal, Index and Verify set. With no mode
    // given all of them stay empty and Exit stays false.
    if (analysing)
        result.Analyse = analyse;
    if (listing)
        result.Journal = journal;
    return result;
}

// Reads argv itself because QCoreApplication::arguments() needs an application object, and the
// command line is judged before one exists. The words are decoded from the system's local
// encoding; an argc of 0 or 1 gives an empty list.
QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
