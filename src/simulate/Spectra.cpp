/*
 * Turns spectra into colours: the light's power is multiplied by a factor at each wavelength and
 * summed against the colour-matching functions to XYZ, from which chromaticity, CIELAB and sRGB
 * are worked out. Every spectrum is indexed by nm - kFirstNm, so two of them can be multiplied
 * sample by sample. The tables are read from the program's resources on the first use of
 * Reference(), which XyzOf needs too, so either can throw SpectraError. The modelled lamps need no
 * table and are summed again on each call.
 */
#include "simulate/Spectra.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Columns 1..count of a table's rows from kFirstNm to kLastNm; its header and any rows outside
// are skipped. A table that covers only from..to has its end values held beyond them.
std::vector<Spectrum> ReadTable(
    const QString& name, int count, int from = kFirstNm, int to = kLastNm)
{
    QFile file(QStringLiteral(":/simulate/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw SpectraError(QStringLiteral("Нет таблицы %1 в программе.").arg(name).toStdString());
    std::vector<Spectrum> columns(static_cast<size_t>(count));
    // Rows are placed by their wavelength, not their position, so they may come in any order and a
    // repeated wavelength overwrites the earlier one.
    std::vector<bool> seen(kSamples, false);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (int row = 1; row < lines.size(); ++row) {
        // A blank last line splits into one cell and is skipped by the size check below.
        const QStringList cells = lines[row].trimmed().split(u',');
        if (cells.size() < count + 1)
            continue;
        bool ok = false;
        const int nm = cells[0].toInt(&ok);
        if (!ok || nm < kFirstNm || nm > kLastNm)
            continue;
        for (int c = 0; c < count; ++c) {
            columns[size_t(c)][size_t(nm - kFirstNm)] = cells[c + 1].toDouble(&ok);
            if (!ok)
                throw SpectraError(QStringLiteral("Таблица %1 повреждена в строке %2.")
                                       .arg(name)
                                       .arg(row + 1)
                                       .toStdString());
        }
        seen[size_t(nm - kFirstNm)] = true;
    }
    // Only from..to must be complete; a gap inside it would otherwise stay as a silent zero.
    for (int nm = from; nm <= to; ++nm)
        if (!seen[size_t(nm - kFirstNm)])
            throw SpectraError(QStringLiteral("В таблице %1 не хватает длин волн от %2 до %3 нм.")
                                   .arg(name)
                                   .arg(from)
                                   .arg(to)
                                   .toStdString());
    // For 380..780 indices 0..19 take sample 20 and 421..470 take sample 420. Working in place is
    // sound because samples inside the range map to themselves and never change.
    for (Spectrum& column : columns)
        for (int i = 0; i < kSamples; ++i)
            column[size_t(i)] = column[size_t(std::clamp(i, from - kFirstNm, to - kFirstNm))];
    return columns;
}

ReferenceSpectra Load()
{
    ReferenceSpectra r;
    const auto cmf = ReadTable(QStringLiteral("cie1931_2deg_1nm.csv"), 3);
    r.XBar = cmf[0];
    r.YBar = cmf[1];
    r.ZBar = cmf[2];
    r.D65 = ReadTable(QStringLiteral("cie_d65_1nm.csv"), 1)[0];
    r.A = ReadTable(QStringLiteral("cie_a_1nm.csv"), 1)[0];
    r.Kmno4 = ReadTable(QStringLiteral("kmno4_molar_absorptivity_1nm.csv"), 1, 380, 780)[0];
    return r;
}

struct Line
{
    double Peak, Width, Height;
};

Spectrum SumOf(std::initializer_list<Line> lines)
{
    Spectrum s = Constant(0);
    for (const Line& l : lines) {
        const Spectrum b = Band(l.Peak, l.Width);
        for (int i = 0; i < kSamples; ++i)
            s[size_t(i)] += l.Height * b[size_t(i)];
    }
    // The fluorescent bands add up to about 11.5 at 560 nm, so that lamp is multiplied by about
    // 8.7.
    const double at560 = s[560 - kFirstNm];
    for (double& v : s)
        v *= 100 / at560;
    return s;
}

// CIELAB's cube root, with a straight line near black where the root grows too steep. Both
// branches give 6/29 at t = (6/29)³, and t = 0 gives 4/29, which makes L exactly 0.
double LabF(double t)
{
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

} // namespace

const ReferenceSpectra& Reference()
{
    // The static is initialised once even when threads race for it; if Load throws, it stays
    // uninitialised and the next call tries again.
    static const ReferenceSpectra tables = Load();
    return tables;
}

std::optional<Illuminant> ParseIlluminant(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == u"d65")
        return Illuminant::D65;
    if (n == u"a")
        return Illuminant::A;
    if (n == u"fluorescent")
        return Illuminant::Fluorescent;
    if (n == u"led")
        return Illuminant::Led;
    return std::nullopt;
}

QString IlluminantName(Illuminant light)
{
    switch (light) {
    case Illuminant::D65:
        return QStringLiteral("d65");
    case Illuminant::A:
        return QStringLiteral("a");
    case Illuminant::Fluorescent:
        return QStringLiteral("fluorescent");
    case Illuminant::Led:
        break;
    }
    return QStringLiteral("led");
}

Spectrum IlluminantSpectrum(Illuminant light)
{
    switch (light) {
    case Illuminant::D65:
        return Reference().D65;
    case Illuminant::A:
        return Reference().A;
    case Illuminant::Fluorescent:
        return SumOf({ { 611, 3, 100 }, { 544, 3, 120 }, { 488, 3, 25 }, { 436, 2, 45 },
            { 405, 2, 20 }, { 450, 40, 12 }, { 600, 60, 14 } });
    case Illuminant::Led:
        break;
    }
    return SumOf({ { 450, 10, 160 }, { 560, 55, 100 } });
}

Spectrum Band(double peakNm, double widthNm)
{
    Spectrum s {};
    for (int i = 0; i < kSamples; ++i) {
        const double z = (NmAt(i) - peakNm) / widthNm;
        s[size_t(i)] = std::exp(-0.5 * z * z);
    }
    return s;
}

Spectrum Constant(double value)
{
    Spectrum s;
    s.fill(value);
    return s;
}

Xyz XyzOf(const Spectrum& light, const Spectrum& factor)
{
    const ReferenceSpectra& r = Reference();
    double x = 0, y = 0, z = 0, norm = 0;
    for (size_t i = 0; i < size_t(kSamples); ++i) {
        const double p = light[i] * factor[i];
        x += p * r.XBar[i];
        y += p * r.YBar[i];
        z += p * r.ZBar[i];
        // The norm leaves the factor out, so the light's overall scale cancels. A light with no
        // power would divide by zero.
        norm += light[i] * r.YBar[i];
    }
    return { x / norm, y / norm, z / norm };
}

// The sum must not be zero: pure black has no chromaticity and gives NaN.
std::pair<double, double> Chromaticity(const Xyz& c)
{
    const double sum = c.X + c.Y + c.Z;
    return { c.X / sum, c.Y / sum };
}

// Each component of white must be nonzero. A colour equal to white gives L = 116 - 16 = 100 and a
// = b = 0.
LabColour LabOf(const Xyz& c, const Xyz& white)
{
    const double fx = LabF(c.X / white.X);
    const double fy = LabF(c.Y / white.Y);
    const double fz = LabF(c.Z / white.Z);
    return { 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz) };
}

std::array<double, 3> LinearSrgbOf(const Xyz& c)
{
    return { 3.2404542 * c.X - 1.5371385 * c.Y - 0.4985314 * c.Z,
        -0.9692660 * c.X + 1.8760108 * c.Y + 0.0415560 * c.Z,
        0.0556434 * c.X - 0.2040259 * c.Y + 1.0572252 * c.Z };
}

double EncodeSrgb(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    // Linear 0.5 encodes to about 0.735, which is 187.5 of 255; rounding is left to the caller.
    return 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}
