// Each route's error boundary: when drawing a view throws (a value the view cannot show, say), the area under the
// navigation bar says so and offers the ways on, trying the view again or going back to the portfolio, instead of
// an empty window. The navigation stays usable, and any move to another address shows the view afresh.
import { Component, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Link, useLocation } from "react-router";
import { Button } from "../components/ui/button";
import { routes } from "../lib/routes";

interface ViewBoundaryProps {
  children: ReactNode;
  /** A new value (a new location) shows the view again. */
  resetKey: string;
  /** Runs before "Try again" draws the view again. */
  onRetry: () => void;
  portfolioLink: boolean;
}

interface ViewBoundaryState {
  failed: boolean;
  resetKey: string;
}

class ViewBoundary extends Component<ViewBoundaryProps, ViewBoundaryState> {
  override state: ViewBoundaryState = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<ViewBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: ViewBoundaryProps, state: ViewBoundaryState): Partial<ViewBoundaryState> | null {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  private readonly retry = () => {
    this.props.onRetry();
    this.setState({ failed: false });
  };

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="settings-panel view-error" role="alert">
        <h1>This view could not be shown</h1>
        <p>Some of its data could not be drawn. Try again; if it keeps failing, rebuild the cache in Settings.</p>
        <div className="view-error-actions">
          <Button variant="outline" onClick={this.retry}>
            Try again
          </Button>
          {this.props.portfolioLink ? <Link to={routes.portfolio}>Back to Portfolio</Link> : null}
        </div>
      </section>
    );
  }
}

/**
 * Draws one route's view under its own boundary. "Try again" first drops the cached answers no view is showing
 * (those of the view that failed among them), so the view loads its data anew rather than drawing the same again.
 */
export function RouteErrorBoundary({ children, home = false }: { children: ReactNode; home?: boolean }) {
  const location = useLocation();
  const queryClient = useQueryClient();
  return (
    <ViewBoundary
      resetKey={location.key}
      portfolioLink={!home}
      onRetry={() => queryClient.removeQueries({ type: "inactive" })}
    >
      {children}
    </ViewBoundary>
  );
}
