#pragma once

#include "scan/Verdict.h"

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

class QSqlDatabase;

// The journal's tables, as one table of columns per table, for SQLite (the station's file) and
// PostgreSQL (the lab's server). The README documents them for the lab's own queries. A column
// or table added later goes into its table of columns or JournalTables() and raises
// kJournalSchemaVersion; EnsureJournalSchema adds what an older journal lacks (an added column
// may not be NOT NULL, since rows already stored have no value for it).

inline constexpr int kJournalSchemaVersion = 7;

enum class JournalDialect { Sqlite, Postgres };

enum class JournalType { Text, Uuid, Timestamp, Integer, BigInt, Real, Boolean };

struct JournalColumn
{
    const char* Name;
    JournalType Type;
    bool NotNull = false;
};

// scans: one row per scan, written at its start and completed at its end; key id.
const std::vector<JournalColumn>& ScanColumns();
// readings: one row per scanning reading; key (scan_id, seq).
const std::vector<JournalColumn>& ReadingColumns();
// audit: one row per change that can alter a result, per signature, analysis and export; key id.
const std::vector<JournalColumn>& AuditColumns();
// signatures: one row per electronic signature of a scan's report; key id.
const std::vector<JournalColumn>& SignatureColumns();
// results: one row per sample of a scan, its result as the method states it; key
// (scan_id, sample), scan_id being tube 1's row.
const std::vector<JournalColumn>& ResultColumns();

// stations: one row per station key, with the head of the manifests' chain it wrote last; key
// public_key.
const std::vector<JournalColumn>& StationColumns();
// manifests: one row per scan manifest a station wrote; key sha256.
const std::vector<JournalColumn>& ManifestColumns();

// A table of the journal: its name, columns and key. The key is one column, or two of which the
// second is an integer (the outbox keeps a row's key as scan_id and seq).
struct JournalTable
{
    const char* Name;
    const std::vector<JournalColumn>& (*Columns)();
    std::vector<const char*> Key;
    // Rows are only ever added: a row already there (sent again) is left as it was, so the
    // lab's server needs to grant the station no UPDATE on it.
    bool InsertOnly = false;
};
// Every table rows are written to and sent to the lab's server, scans first.
const std::vector<JournalTable>& JournalTables();
// The table of that name; nullptr when the journal has none (a name read from a file is checked
// here before it reaches a statement).
const JournalTable* FindJournalTable(const QString& name);

// scans.verdict: the verdict against the norm, as a code for the lab's queries.
struct VerdictCodeName
{
    const char* Code;
    NormVerdict Verdict;
};
inline constexpr VerdictCodeName kVerdictCodes[] = {
    { "complies", NormVerdict::Complies },
    { "fails", NormVerdict::Fails },
    { "no_norm", NormVerdict::NoNorm },
    { "no_readings", NormVerdict::NoReadings },
    { "ended_early", NormVerdict::EndedEarly },
    { "demo", NormVerdict::Demo },
    { "past_window", NormVerdict::PastWindow },
};
// scans.ended_by is scan.ini's End word (ScanEndWord).

// The scans columns as a lab's spreadsheet shows them: their Russian titles (the journal
// window's words where it has the column) and what their value is there. One row per column of
// ScanColumns(), in its order; a test holds the two tables together.
enum class SheetValue {
    AsStored, // a text, a number, a time, a boolean as "да"/"нет"
    Minutes, // milliseconds shown as minutes
    VerdictWords, // a verdict code as the window words it
    EndWords, // an ended_by code as the window words it
    StatusWords, // a results status code in words
    Date, // a "yyyy-MM-dd" text shown as a date
};
struct SheetColumn
{
    const char* Name;
    const char* Title;
    SheetValue Value = SheetValue::AsStored;
};
inline constexpr SheetColumn kScanSheetColumns[] = {
    { "id", "Код сканирования" },
    { "station", "Станция" },
    { "scan_folder", "Папка скана" },
    { "started_at", "Начало" },
    { "period_s", "Период, с" },
    { "note", "Примечание" },
    { "sample_id", "Проба" },
    { "batch", "Партия" },
    { "operator", "Оператор" },
    { "temperature", "Температура, °C" },
    { "laboratory", "Лаборатория" },
    { "method", "Метод" },
    { "norm_min", "Норма, мин" },
    { "camera", "Камера" },
    { "demo", "Демо-камера" },
    { "ended_by", "Окончание", SheetValue::EndWords },
    { "elapsed_ms", "Длительность, мин", SheetValue::Minutes },
    { "readings", "Отсчётов" },
    { "last_reading_ms", "Последний отсчёт, мин", SheetValue::Minutes },
    { "lange_ms", "Время Ланга, мин", SheetValue::Minutes },
    { "lange_interpolated_ms", "По интерполяции, мин", SheetValue::Minutes },
    { "verdict", "Заключение", SheetValue::VerdictWords },
    { "protocol_sha256", "SHA-256 протокола" },
    { "report_file", "Отчёт" },
    { "analysis_of", "Анализ сканирования" },
    { "tube", "Проба №" },
    { "tube_of", "Сканирование пробы 1" },
    { "controls", "Настройки камеры" },
    { "controls_changed", "Изменения настроек камеры" },
    { "lighting_changed_ms", "Освещение изменилось, мин", SheetValue::Minutes },
    { "lighting_delta_e", "Изменение освещения, ΔE00" },
    { "standard_match_ms", "Совпадение с эталоном, мин", SheetValue::Minutes },
    { "standard_match_interpolated_ms", "Совпадение с эталоном по интерполяции, мин",
        SheetValue::Minutes },
    { "standard_min_delta_e", "Наименьшее ΔE00 с эталоном" },
    { "standard_min_at_ms", "Время наименьшего ΔE00, мин", SheetValue::Minutes },
    { "standard_decides", "Решает эталон" },
    { "os_user", "Учётная запись" },
    { "product", "Продукт" },
    { "grade", "Сорт (марка)" },
    { "protocol_number", "Номер протокола" },
    { "sample_received", "Дата поступления пробы", SheetValue::Date },
    { "permanganate", "Раствор перманганата" },
    { "standard_solution", "Эталонный раствор" },
    { "instrument", "Средство измерения" },
    { "instrument_valid_until", "Проверено до", SheetValue::Date },
    { "parallels", "Параллельных определений" },
    { "reagent_added_at", "Реактив добавлен" },
    { "reagent_lead_s", "Реактив добавлен до начала, с" },
    { "temperature_min", "Температура мин., °C" },
    { "temperature_max", "Температура макс., °C" },
    { "temperature_mean", "Температура средняя, °C" },
    { "thermometer", "Термометр" },
    { "end_point_rule", "Правило конечной точки" },
    { "end_errors", "Ошибки при завершении" },
    { "visual_match_ms", "Конечная точка (глаз), мин", SheetValue::Minutes },
};

// The results columns as the workbook's "Результаты" sheet shows them, one row per column of
// ResultColumns() in its order (a test holds the two together); minutes are stored as minutes.
inline constexpr SheetColumn kResultSheetColumns[] = {
    { "scan_id", "Код сканирования" },
    { "sample", "Проба" },
    { "sample_id", "Шифр пробы" },
    { "batch", "Партия" },
    { "method", "Методика" },
    { "product", "Продукт" },
    { "grade", "Сорт (марка)" },
    { "parallels", "Параллельных определений" },
    { "time1_min", "Определение 1, мин" },
    { "time2_min", "Определение 2, мин" },
    { "time3_min", "Определение 3, мин" },
    { "mean_min", "Среднее, мин" },
    { "divergence", "Расхождение" },
    { "divergence_limit", "Допускаемое расхождение" },
    { "status", "Состояние результата", SheetValue::StatusWords },
    { "accepted", "Результат принят" },
    { "result_min", "Окисляемость, мин" },
    { "verdict", "Заключение" },
    { "reagent_lead_s", "Реактив добавлен до начала, с" },
};

QStringList ColumnNames(const std::vector<JournalColumn>& columns);

// The column's SQL type in the dialect.
QString SqlType(JournalType type, JournalDialect dialect);

// What the journal could not do, in one Russian sentence.
class JournalError : public std::runtime_error
{
public:
    explicit JournalError(const QString& text);
    QString Text() const;
};

JournalDialect DialectOf(const QSqlDatabase& db);

// The station's file only: the rows written there and not yet on the lab's server, in the order
// they were written (n), each by its table and key: scan_id holds the key's first column, seq
// its second (NULL for a one-column key).
inline constexpr char kOutboxTable[] = "journal_outbox";

// Creates the tables and indexes that are missing and records the schema version, in one
// transaction. Throws JournalError when the database cannot be written or holds a newer schema
// than this program knows; its text is a clause that follows the journal's name ("…: его таблицы
// не проверены: …"), as the openers put it.
void EnsureJournalSchema(QSqlDatabase& db);
