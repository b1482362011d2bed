// Route paths of the page. A project id is URI-encoded wherever it becomes part of a path or a query, so no id
// can change which route or query parameter the path names.

export const routes = {
  portfolio: "/",
  sessions: "/sessions",
  settings: "/settings",
  project: (projectId: string) => `/project/${encodeURIComponent(projectId)}`,
  projectSessions: (projectId: string) => `/sessions?project=${encodeURIComponent(projectId)}`,
} as const;
