// Number and hour texts of the charts, in the page's locale: the languages the web view reports, else the
// document's own language. The web view passes a C or POSIX environment through as the tag "C", which no number
// format accepts; the runtime's default then is its POSIX form, which writes 375764 without grouping.

/** The valid language tags among `languages`, else `documentLanguage` when it is one, else none. */
export function pageLocales(languages: readonly string[], documentLanguage: string): string[] {
  const valid = (tag: string) => {
    try {
      return tag !== "" && Intl.NumberFormat.supportedLocalesOf(tag).length > 0;
    } catch {
      return false;
    }
  };
  const accepted = languages.filter(valid);
  if (accepted.length > 0) return accepted;
  return valid(documentLanguage) ? [documentLanguage] : [];
}

interface NumberFormats {
  count: Intl.NumberFormat;
  compact: Intl.NumberFormat;
}

// The formats of the locale source last seen: rebuilt only when the page's languages change.
let cached: { source: string; formats: NumberFormats } | undefined;

function numberFormats(): NumberFormats {
  const languages = typeof navigator === "undefined" ? [] : (navigator.languages ?? [navigator.language]);
  const documentLanguage = typeof document === "undefined" ? "" : document.documentElement.lang;
  const source = `${languages.join(",")}|${documentLanguage}`;
  if (cached?.source !== source) {
    const locales = pageLocales(languages, documentLanguage);
    cached = {
      source,
      formats: {
        count: new Intl.NumberFormat(locales),
        compact: new Intl.NumberFormat(locales, { notation: "compact", maximumFractionDigits: 1 }),
      },
    };
  }
  return cached.formats;
}

/** A number grouped by the page's locale (375764 → "375,764" in English); anything else is shown unchanged. */
export function formatCount(value: unknown): string {
  if (typeof value !== "number" || Number.isNaN(value)) return String(value);
  return numberFormats().count.format(value);
}

/** The locale's compact notation with at most one fraction digit (1200 → "1.2K" in English). */
export function formatCompact(value: number): string {
  return numberFormats().compact.format(value);
}

/** An hour of the day as "h:00" without a leading zero (0:00, 4:00, 20:00). */
export const formatHour = (hour: number) => `${hour}:00`;
