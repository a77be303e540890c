// The built page against axe-core's WCAG A and AA rules, in browser and plug-in mode, with the
// More panel and each window open: every control is named, has its role and state, and text
// keeps its contrast.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { REPO, launch, openPage, openMore } from './harness.mjs';

const require = createRequire(path.join(REPO, 'page', 'package.json'));
const AXE = require.resolve('axe-core/axe.min.js');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

/** axe-core's findings on the page as it is now: "rule: target" for each failing node. */
async function violations(page) {
  await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    // eslint-disable-next-line no-undef
    const r = await axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } });
    return r.violations.flatMap((v) => v.nodes.map((n) => v.id + ': ' + n.target.join(' ')));
  });
  return found;
}

const plugin = () => {
  window.__JUCE__ = { backend: { emitEvent: () => {}, addEventListener: () => {} } };
};

describe('accessibility rules', () => {
  for (const [mode, init] of [['browser', undefined], ['plug-in', plugin]]) {
    it(`finds nothing in ${mode} mode, closed, with More open and in each window`, async () => {
      const { page, context } = await openPage(browser, { init });
      try {
        assert.deepEqual(await violations(page), [], 'closed');
        await openMore(page);
        assert.deepEqual(await violations(page), [], 'More open');
        await page.click('#moreClose');
        for (const [open, close] of [['#psOpen', '#pwClose'], ['#skinBtn', '#swClose']]) {
          if (!(await page.isVisible(open))) continue;
          await page.click(open);
          await page.waitForTimeout(250);
          assert.deepEqual(await violations(page), [], open + ' window');
          await page.click(close);
        }
      } finally {
        await context.close();
      }
    });
  }
});
