/*
 * Asks the operator for a sample's passport, the further tubes' codes and batches, the parallels,
 * the reagent's lead and the instrument, and keeps the answers in the ini file. EditSamplePassport
 * leads the way: it reads the kept values, fills the dialog, runs it through the given runner and
 * writes the answers once it is accepted. The dialog works on its fields alone; accept holds it
 * open while a checked field is wrong. The getters parse the same fields again and leave out what
 * does not parse, so they are to be read after an accepted run. PassportNorm needs no dialog and
 * finds the norm that a passport's method and grade set.
 */
#include "ui/PassportDialog.h"

#include "method/MethodsFile.h"
#include "settings/ChartSettings.h"
#include "settings/ThermometerSettings.h"
#include "settings/TubeSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLineEdit* Field(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setMinimumWidth(260);
    return edit;
}

QLineEdit* DateField(const QString& isoDate, QWidget* parent)
{
    // Kept as ISO, shown in the lab's form. An empty date stays empty through both steps, and the
    // placeholder shows the form expected.
    auto* edit = Field(LabDateText(ParseLabDate(isoDate)), parent);
    // a kept text that is no date is shown as it was, for the operator to mend
    if (edit->text().isEmpty())
        edit->setText(isoDate);
    edit->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    return edit;
}

// Blank is none; otherwise a date or false.
bool ReadDate(const QLineEdit* field, QString* iso)
{
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        iso->clear();
        return true;
    }
    // On a refusal *iso is left as the caller had it, so Passport gives an empty date for a text
    // that is none.
    const QDate date = ParseLabDate(text);
    if (!date.isValid())
        return false;
    *iso = date.toString(Qt::ISODate);
    return true;
}

// Blank is none; otherwise whole seconds within the range, or false.
bool ReadLead(const QString& typed, std::optional<int32_t>* seconds)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        seconds->reset();
        return true;
    }
    // toInt takes the whole text or nothing, so "12.5" and a number too large for an int are
    // refused, as is "-5" by the range. "0" is a lead of no seconds, which is not the same as
    // blank.
    bool whole = false;
    const int value = text.toInt(&whole);
    if (!whole || value < 0 || value > kMaxTypedLeadSeconds)
        return false;
    *seconds = value;
    return true;
}

} // namespace

PassportDialog::PassportDialog(const SamplePassport& p, QWidget* parent,
    const std::vector<ExtraTube>& tubes, const PassportChoices& choices)
    : QDialog(parent)
    , tubes_(tubes)
    , choices_(choices)
{
    setWindowTitle(QStringLiteral("Сведения о пробе"));
    Id = Field(p.Id, this);
    Batch = Field(p.Batch, this);
    Operator = Field(p.Operator, this);
    Temperature = Field(
        p.TemperatureTenths ? TemperatureText(*p.TemperatureTenths, QLocale()) : QString(), this);
    Laboratory = Field(p.Laboratory, this);
    Method = new QComboBox(this);
    Method->setEditable(true);
    // A method typed by hand is used for this passport and does not join the list.
    Method->setInsertPolicy(QComboBox::NoInsert);
    Method->setMinimumWidth(260);
    for (const MethodProfile& m : choices_.Methods)
        Method->addItem(m.Name);
    // Set after the list is filled, because the first item added becomes the current one; so the
    // kept name stands, listed or not, and a blank one stays blank.
    Method->setEditText(p.Method);
    Method->setToolTip(QStringLiteral("Методика из списка (встроенные и methods.ini) или своя"));
    MethodNotice = new QLabel(choices_.MethodRefusals.join(u'\n'), this);
    MethodNotice->setWordWrap(true);
    MethodNotice->setStyleSheet(QStringLiteral("color: #b00000"));
    MethodNotice->setVisible(!choices_.MethodRefusals.isEmpty());
    Product = Field(p.Product, this);
    Grade = new QComboBox(this);
    Grade->setMinimumWidth(160);
    Grade->setToolTip(QStringLiteral("Сорт задаёт норму в окне графика"));
    GradeNorm = new QLabel(this);
    Parallels = new QSpinBox(this);
    Parallels->setRange(1, kMaxParallels);
    Parallels->setValue(std::clamp(choices_.Parallels, 1, kMaxParallels));
    Parallels->setToolTip(QStringLiteral("Пробирки подряд по столько на пробу"));
    ProtocolNumber = Field(p.ProtocolNumber, this);
    SampleReceived = DateField(p.SampleReceived, this);
    Permanganate = Field(p.Permanganate, this);
    StandardSolution = Field(p.StandardSolution, this);
    ReagentLead = new QLineEdit(
        choices_.ReagentLeadSeconds ? QString::number(*choices_.ReagentLeadSeconds) : QString(),
        this);
    ReagentLead->setMaximumWidth(60);
    ReagentLead->setToolTip(QStringLiteral(
        "Вместо отметки «Реактив добавлен» (Ctrl+R); пусто — по отметке или от начала"));
    // With no name kept the proposed one is shown; Instrument takes it back out if it is left as
    // it is.
    InstrumentName = Field(
        choices_.Instrument.Name.isEmpty() ? choices_.ProposedInstrument : choices_.Instrument.Name,
        this);
    ValidUntil = DateField(choices_.Instrument.ValidUntil.isValid()
            ? choices_.Instrument.ValidUntil.toString(Qt::ISODate)
            : QString(),
        this);
    Error = new QLabel(this);
    Error->setWordWrap(true);
    Error->setStyleSheet(QStringLiteral("color: #b00000"));
    Error->hide();

    auto* gradeRow = new QHBoxLayout;
    gradeRow->addWidget(Grade);
    gradeRow->addWidget(GradeNorm, 1);
    auto* leadRow = new QHBoxLayout;
    leadRow->addWidget(ReagentLead);
    leadRow->addWidget(new QLabel(QStringLiteral("с до начала сканирования"), this), 1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Шифр пробы:"), Id);
    form->addRow(QStringLiteral("Партия:"), Batch);
    form->addRow(QStringLiteral("Оператор:"), Operator);
    form->addRow(QStringLiteral("Температура, °C:"), Temperature);
    form->addRow(QStringLiteral("Лаборатория:"), Laboratory);
    form->addRow(QStringLiteral("Методика:"), Method);
    form->addRow(QString(), MethodNotice);
    form->addRow(QStringLiteral("Продукт:"), Product);
    form->addRow(QStringLiteral("Сорт (марка):"), gradeRow);
    form->addRow(QStringLiteral("Параллельных определений:"), Parallels);
    form->addRow(QStringLiteral("Номер протокола:"), ProtocolNumber);
    form->addRow(QStringLiteral("Дата поступления пробы:"), SampleReceived);
    form->addRow(QStringLiteral("Раствор перманганата (партия/дата):"), Permanganate);
    form->addRow(QStringLiteral("Эталонный раствор (партия/дата):"), StandardSolution);
    form->addRow(QStringLiteral("Реактив добавлен за:"), leadRow);
    form->addRow(QStringLiteral("Средство измерения:"), InstrumentName);
    form->addRow(QStringLiteral("Проверено до:"), ValidUntil);

    QGridLayout* rows = nullptr;
    if (!tubes_.empty()) {
        rows = new QGridLayout;
        for (const char* title : { "Проба", "Шифр пробы", "Партия" }) {
            heads_.push_back(new QLabel(QString::fromUtf8(title), this));
            rows->addWidget(heads_.back(), 0, int(heads_.size()) - 1);
        }
        // The three lists grow together, so that index i is the same tube in each of them and in
        // tubes_; ShowSamples and Tubes rely on it. Grid row 0 holds the heads.
        for (size_t i = 0; i < tubes_.size(); ++i) {
            const int row = int(i) + 1;
            TubeNames.push_back(new QLabel(this));
            rows->addWidget(TubeNames.back(), row, 0);
            TubeIds.push_back(new QLineEdit(tubes_[i].Id, this));
            TubeBatches.push_back(new QLineEdit(tubes_[i].Batch, this));
            rows->addWidget(TubeIds.back(), row, 1);
            rows->addWidget(TubeBatches.back(), row, 2);
        }
    }

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    OkButton->setDefault(true);
    // accept is virtual, so this reaches the checks of PassportDialog::accept and not the plain
    // closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A refusal goes as soon as the operator types in one of the checked fields. textEdited is not
    // sent for a text set by the program.
    for (QLineEdit* edit : { Temperature, SampleReceived, ValidUntil, ReagentLead })
        connect(edit, &QLineEdit::textEdited, Error, &QLabel::hide);

    // The one call that lets in a grade the method does not list: it comes from the kept passport,
    // not from a choice made here.
    FillGrades(p.Grade, true);
    // Connected after the first filling, so that the kept number of parallels is not replaced by
    // the method's own when the dialog opens. A grade that the new method also lists stays chosen.
    connect(Method, &QComboBox::currentTextChanged, this, [this] {
        FillGrades(Grade->currentText(), false);
        // a method that states its parallels sets them; the operator may still change them
        if (const MethodProfile* m = ChosenMethod(); m && m->Parallels)
            Parallels->setValue(*m->Parallels);
    });
    // Brings the norm's text up to date. It also drops an unlisted kept grade once another is
    // picked, as the list then differs from the method's and is built anew.
    connect(Grade, &QComboBox::currentTextChanged, this,
        [this] { FillGrades(Grade->currentText(), false); });
    connect(Parallels, &QSpinBox::valueChanged, this, [this] { ShowSamples(); });
    ShowSamples();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (rows)
        layout->addLayout(rows);
    layout->addWidget(Error);
    layout->addWidget(buttons);
}

// Points into choices_, so it is good only while that list is unchanged; null for a method of the
// operator's own. The name is compared through SameMethodName, not letter by letter.
const MethodProfile* PassportDialog::ChosenMethod() const
{
    for (const MethodProfile& m : choices_.Methods)
        if (SameMethodName(m.Name, Method->currentText()))
            return &m;
    return nullptr;
}

// Makes the list fit the method in the field, selects keep in it whatever its case, and shows the
// norm that follows. A keep that is not found falls back to the blank entry, unless keepUnlisted
// adds it.
void PassportDialog::FillGrades(const QString& keep, bool keepUnlisted)
{
    const MethodProfile* method = ChosenMethod();
    // The blank entry comes first, so index 0 means no grade; the fallback below counts on that.
    QStringList names { QString() };
    if (method)
        for (const MethodGrade& g : method->Grades)
            if (!g.Name.isEmpty())
                names << g.Name;
    QStringList shown;
    for (int i = 0; i < Grade->count(); ++i)
        shown << Grade->itemText(i);
    // Rebuilt only when the names differ, so picking a listed grade leaves the list alone.
    if (shown != names) {
        // Clearing and filling change the current text, and Grade's own signal would call this
        // method again in the middle of its work.
        const QSignalBlocker quiet(Grade);
        Grade->clear();
        Grade->addItems(names);
    }
    int at = -1;
    for (int i = 0; i < Grade->count(); ++i)
        if (Grade->itemText(i).compare(keep.trimmed(), Qt::CaseInsensitive) == 0)
            at = i;
    // a kept grade the method does not list is shown, so nothing kept is lost unseen; another
    // method chosen drops the grade of the one before
    if (at < 0 && keepUnlisted && !keep.trimmed().isEmpty()) {
        const QSignalBlocker quiet(Grade);
        Grade->addItem(keep.trimmed());
        at = Grade->count() - 1;
    }
    {
        const QSignalBlocker quiet(Grade);
        Grade->setCurrentIndex(std::max(at, 0));
    }
    // Looked up after the selection, as the grade now shown may not be the one asked for.
    const MethodGrade* grade = method ? FindGrade(*method, Grade->currentText()) : nullptr;
    GradeNorm->setText(grade ? QStringLiteral("норма не менее %1 мин").arg(grade->NormMinutes)
                             : QStringLiteral("норма — как в окне графика"));
}

// Shows one row for each further sample, at its first tube, and hides its other parallels. Tube 1
// belongs to the passport above, so tubes_[0] is tube 2. With 5 tubes in groups of 2, tube 2 is
// hidden, tube 3 begins sample 2 (tubes 3 to 4) and tube 5 is sample 3 alone.
void PassportDialog::ShowSamples()
{
    // At least 1 by the spin box's range, so the divisions below cannot be by zero.
    const int group = Parallels->value();
    const int count = int(tubes_.size()) + 1;
    for (size_t i = 0; i < tubes_.size(); ++i) {
        const int tube = int(i) + 2;
        const bool first = (tube - 1) % group == 0;
        const int sample = (tube - 1) / group + 1;
        // The last group may be short: for tube 5 of 5 in groups of 2 this is 5 and not 6, and the
        // text then names a single tube.
        const int last = std::min(tube + group - 1, count);
        TubeNames[i]->setText(group == 1 ? QString::number(tube)
                : last > tube
                ? QStringLiteral("%1 (пробирки %2–%3)").arg(sample).arg(tube).arg(last)
                : QStringLiteral("%1 (пробирка %2)").arg(sample).arg(tube));
        // Only hidden, not emptied: a code typed in a row comes back when the grouping shows the
        // row again.
        for (QWidget* w : { static_cast<QWidget*>(TubeNames[i]), static_cast<QWidget*>(TubeIds[i]),
                 static_cast<QWidget*>(TubeBatches[i]) })
            w->setVisible(first);
    }
    bool any = false;
    // isHidden and not isVisible: the constructor calls this before the dialog is shown, when
    // isVisible is false for every row. The heads go when no row is left, as with 3 tubes in a
    // group of 3.
    for (const QLineEdit* id : TubeIds)
        any = any || !id->isHidden();
    for (QLabel* head : heads_)
        head->setVisible(any);
}

SamplePassport PassportDialog::Passport() const
{
    SamplePassport p;
    p.Id = Id->text().trimmed();
    p.Batch = Batch->text().trimmed();
    p.Operator = Operator->text().trimmed();
    std::optional<int32_t> tenths;
    // A text that does not parse leaves the temperature unset; accept has refused such a text
    // before.
    if (ParseTemperature(Temperature->text(), &tenths))
        p.TemperatureTenths = tenths;
    p.Laboratory = Laboratory->text().trimmed();
    // a listed method is kept as its profile names it
    const MethodProfile* method = ChosenMethod();
    p.Method = method ? method->Name : Method->currentText().trimmed();
    p.Product = Product->text().trimmed();
    p.Grade = Grade->currentText().trimmed();
    p.ProtocolNumber = ProtocolNumber->text().trimmed();
    ReadDate(SampleReceived, &p.SampleReceived);
    p.Permanganate = Permanganate->text().trimmed();
    p.StandardSolution = StandardSolution->text().trimmed();
    return p;
}

// Starts from the tubes given, so whatever else they hold is kept. The hidden rows are returned
// too, and the caller picks out the first tube of each sample.
std::vector<ExtraTube> PassportDialog::Tubes() const
{
    std::vector<ExtraTube> tubes = tubes_;
    for (size_t i = 0; i < tubes.size(); ++i) {
        tubes[i].Id = TubeIds[i]->text().trimmed();
        tubes[i].Batch = TubeBatches[i]->text().trimmed();
    }
    return tubes;
}

int PassportDialog::ParallelsChosen() const
{
    return Parallels->value();
}

// Empty for a blank field, and for one that accept would refuse.
std::optional<int32_t> PassportDialog::ReagentLeadSeconds() const
{
    std::optional<int32_t> seconds;
    ReadLead(ReagentLead->text(), &seconds);
    return seconds;
}

InstrumentSettings PassportDialog::Instrument() const
{
    InstrumentSettings s;
    const QString name = InstrumentName->text().trimmed();
    // The proposal left as it stands is not stored as a name, so the next dialog shows the
    // proposal of that time. A name of the operator's own is stored and shown instead of it.
    if (name != choices_.ProposedInstrument.trimmed())
        s.Name = name;
    s.ValidUntil = ParseLabDate(ValidUntil->text());
    return s;
}

// Says why and puts the cursor in the field with its text selected, so that typing replaces it. It
// does not close the dialog or stop accept, which must return after it.
void PassportDialog::Refuse(const QString& why, QLineEdit* field)
{
    Error->setText(why);
    Error->show();
    field->setFocus();
    field->selectAll();
}

// Checks field by field and stops at the first wrong one, so one reason is shown at a time.
void PassportDialog::accept()
{
    std::optional<int32_t> tenths;
    if (!ParseTemperature(Temperature->text(), &tenths)) {
        Refuse(QString::fromUtf8(kTemperatureError), Temperature);
        return;
    }
    // A blank temperature is allowed and skips the range; both limits are themselves accepted.
    if (tenths && (*tenths < kMinPassportTenths || *tenths > kMaxPassportTenths)) {
        Refuse(QString::fromUtf8(kTemperatureRangeError), Temperature);
        return;
    }
    // Only the outcome of the check matters here: the date read is dropped, and the getters parse
    // the field again.
    QString iso;
    if (!ReadDate(SampleReceived, &iso)) {
        Refuse(QString::fromUtf8(kDateError).arg(QStringLiteral("Дата поступления пробы")),
            SampleReceived);
        return;
    }
    if (!ReadDate(ValidUntil, &iso)) {
        Refuse(QString::fromUtf8(kDateError).arg(QStringLiteral("Проверено до")), ValidUntil);
        return;
    }
    std::optional<int32_t> lead;
    if (!ReadLead(ReagentLead->text(), &lead)) {
        Refuse(QString::fromUtf8(kReagentLeadError), ReagentLead);
        return;
    }
    QDialog::accept();
}

// Returns true once the answers are written, and false when the dialog is not accepted, in which
// case none of the Write calls below is reached.
bool EditSamplePassport(const QString& iniPath, QWidget* parent,
    const std::function<int(QDialog&)>& run, const PassportPlace& place)
{
    const TubeSettings kept = ReadTubeSettings(iniPath);
    SamplePassport passport = ReadSamplePassport(iniPath);
    // Put into the passport before the dialog is made, so that the operator sees the proposed
    // number and may change it.
    passport.ProtocolNumber = ProposedProtocolNumber(iniPath, passport.ProtocolNumber, place.Today);
    PassportChoices choices;
    if (place.MethodsIni.isEmpty()) {
        choices.Methods = BuiltInMethods();
    } else {
        MethodList list = ReadMethods(place.MethodsIni);
        choices.Methods = std::move(list.Profiles);
        choices.MethodRefusals = list.Refusals;
    }
    const MethodChoice method = FindMethod(place.MethodsIni, passport.Method);
    const int byDefault = method.Profile.Parallels.value_or(1);
    // The kept number comes first, then the one the method states, then 1: with nothing kept, a
    // method that states 2 opens with 2.
    choices.Parallels = kept.Parallels.value_or(byDefault);
    choices.ReagentLeadSeconds = ReadReagentLead(iniPath);
    choices.Instrument = ReadInstrument(iniPath);
    choices.ProposedInstrument = place.ProposedInstrument;
    // Count includes tube 1, whose codes are in the passport itself: a Count of 4 passes the first
    // 3 entries. It must be at least 1, and Tubes must hold that many entries.
    PassportDialog dialog(passport, parent,
        std::vector<ExtraTube>(kept.Tubes.begin(), kept.Tubes.begin() + (kept.Count - 1)), choices);
    const bool measured = ReadThermometerConfig(iniPath).Set();
    if (measured) {
        // Measured, not typed: each scan takes the thermometer's value at its start.
        dialog.Temperature->setReadOnly(true);
        // Left blank, the field passes accept's checks; the kept value is put back into the
        // passport after the run.
        dialog.Temperature->clear();
        dialog.Temperature->setPlaceholderText(QStringLiteral("по термометру при старте"));
        dialog.Temperature->setToolTip(
            QStringLiteral("Температуру берёт термометр при старте сканирования"));
    }
    if (run(dialog) != QDialog::Accepted)
        return false;
    SamplePassport given = dialog.Passport();
    // The value typed before stays for the scans after the thermometer is taken away.
    if (measured)
        given.TemperatureTenths = passport.TemperatureTenths;
    WriteSamplePassport(iniPath, given);
    const int parallels = dialog.ParallelsChosen();
    // The method is looked up again, as the operator may have chosen another: byDefault belongs to
    // the one kept before.
    WriteParallels(iniPath, parallels,
        FindMethod(place.MethodsIni, given.Method).Profile.Parallels.value_or(1));
    // each further sample's code and batch with its first tube; the others take them at the scan
    const std::vector<ExtraTube> tubes = dialog.Tubes();
    // Index i is tube i + 2, so this is ShowSamples' test for a first tube. With 2 parallels, i =
    // 1 and i = 3 are written, as tubes 3 and 5; the rows that were hidden are passed over.
    for (size_t i = 0; i < tubes.size(); ++i)
        if ((int(i) + 1) % parallels == 0)
            WriteTubePassport(iniPath, int(i) + 2, tubes[i].Id, tubes[i].Batch);
    WriteReagentLead(iniPath, dialog.ReagentLeadSeconds());
    WriteInstrument(iniPath, dialog.Instrument());
    return true;
}

// The minutes the passport's grade requires, or none when the method is not listed, the grade is
// not found in it, or its norm is zero or less.
std::optional<int32_t> PassportNorm(const SamplePassport& passport, const QString& methodsIni)
{
    const MethodChoice method = FindMethod(methodsIni, passport.Method);
    // Listed has to be asked, since FindMethod hands back a profile for an unlisted name too.
    if (!method.Listed)
        return std::nullopt;
    const MethodGrade* grade = FindGrade(method.Profile, passport.Grade);
    if (!grade || grade->NormMinutes <= 0)
        return std::nullopt;
    return grade->NormMinutes;
}
