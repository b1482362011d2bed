// The portfolio's heading with the visible-project count and the two run buttons; a button is busy and disabled
// only while a run of its own kind is going.
import { LoaderCircle, Search } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { formatCount } from "../../../lib/format";

interface PortfolioHeaderProps {
  visibleProjectCount: number | null;
  scanning: boolean;
  indexing: boolean;
  onScan: () => void;
  onIndex: () => void;
}

export function RunIcon({ busy }: { busy: boolean }) {
  return busy ? (
    <LoaderCircle className="spinning" size={16} strokeWidth={2} aria-hidden="true" />
  ) : (
    <Search size={16} strokeWidth={2} aria-hidden="true" />
  );
}

export function PortfolioHeader({ visibleProjectCount, scanning, indexing, onScan, onIndex }: PortfolioHeaderProps) {
  return (
    <header className="app-header portfolio-header">
      <div>
        <h1>Portfolio</h1>
        <p>{visibleProjectCount === null ? "Loading projects" : `${formatCount(visibleProjectCount)} visible projects`}</p>
      </div>
      <div className="portfolio-header-actions">
        <Button onClick={onScan} disabled={scanning}>
          <RunIcon busy={scanning} />
          Scan Projects
        </Button>
        <Button onClick={onIndex} disabled={indexing}>
          <RunIcon busy={indexing} />
          Index Sessions
        </Button>
      </div>
    </header>
  );
}
