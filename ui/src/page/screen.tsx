// The main screen: title bar, toolbar, profile bar, view toggles, banners,
// the process table or an empty state, and the status bar.

import { EMPTY_LIST_TEXT, EMPTY_LIST_TITLE, list_error } from '../texts';
import { usePage } from './context';

export function Screen() {
  const page = usePage();
  return (
    <div className="app">
      {page.list_error !== null && (
        <div className="error-banner" role="alert">
          {list_error(page.list_error)}
        </div>
      )}
      <main className="body">
        {page.rows.length === 0 && !page.loading && (
          <div className="empty-state">
            <div className="empty-title">{EMPTY_LIST_TITLE}</div>
            <div className="empty-text">{EMPTY_LIST_TEXT}</div>
          </div>
        )}
      </main>
    </div>
  );
}
