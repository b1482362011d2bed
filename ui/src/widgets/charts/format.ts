// Number and hour texts of the charts. The grouped and compact number texts are the page's own (lib/format);
// the hour text is the chart axis's.
export { formatCompact, formatCount } from "../../lib/format";

/** An hour of the day as "h:00" without a leading zero (0:00, 4:00, 20:00). */
export const formatHour = (hour: number) => `${hour}:00`;
