import { configure } from '@testing-library/dom';
import { afterEach } from 'vitest';

// A loaded machine renders slowly; findBy and waitFor wait for what they look for, not for a deadline.
configure({ asyncUtilTimeout: 5000 });

// Files of plain rules run without a DOM (see the environment line at their top): no page state to clear.
if (typeof window !== 'undefined') {
  afterEach(() => {
    localStorage.clear();
    delete window.__TARVELAN__;
  });
}
