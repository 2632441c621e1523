// Opens a running machine's noVNC page in headless Chromium, waits until the
// page is connected and its canvas shows the expected picture, and writes
// the canvas, read back as PNG, to a file.
//   node browser_view_check.cjs NODE_MODULES URL EXPECTED.png OUT.png
// Exit 0: the canvas matched; 3: it never did within the deadline (OUT.png
// then holds the last reading); 1: the browser or the page failed.
'use strict';
const fs = require('fs');
const path = require('path');

// For the whole check, from the browser's start to the last reading.
const kDeadlineMs = 40000;
const kPollMs = 100;
const kChromium = process.env.USBDISP_CHROMIUM || '/usr/bin/chromium';
const kExitMismatch = 3;
// Larger than any mode, so that the page shows the whole screen unclipped.
const kViewport = {width: 2048, height: 1536};

const [modules, url, expectedPath, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error('usage: node browser_view_check.cjs NODE_MODULES URL EXPECTED.png OUT.png');
  process.exit(2);
}
const puppeteer = require(path.join(modules, 'puppeteer-core'));

// In the page: reads the noVNC canvas until its pixels equal the expected
// picture's (alpha aside) or the deadline passes; answers its PNG.
async function ReadCanvasUntilEqual(expectedUrl, deadlineMs, pollMs) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const image = new Image();
  image.src = expectedUrl;
  await image.decode();
  const reference = document.createElement('canvas');
  reference.width = image.width;
  reference.height = image.height;
  const referenceContext = reference.getContext('2d');
  referenceContext.drawImage(image, 0, 0);
  const want = referenceContext.getImageData(0, 0, image.width, image.height).data;
  const end = Date.now() + deadlineMs;
  let canvas = null;
  for (;;) {
    canvas = document.querySelector('#noVNC_container canvas');
    if (canvas && canvas.width === image.width && canvas.height === image.height) {
      const have = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let equal = true;
      for (let i = 0; i < want.length && equal; i += 4) {
        equal = have[i] === want[i] && have[i + 1] === want[i + 1] && have[i + 2] === want[i + 2];
      }
      if (equal) return {equal: true, png: canvas.toDataURL('image/png')};
    }
    if (Date.now() > end) return {equal: false, png: canvas ? canvas.toDataURL('image/png') : ''};
    await sleep(pollMs);
  }
}

async function Main() {
  const end = Date.now() + kDeadlineMs;
  const remaining = () => Math.max(1, end - Date.now());
  const args = ['--force-color-profile=srgb'];
  // Chromium's sandbox refuses to run as root (CI containers).
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: kChromium, headless: true, args});
  try {
    const page = await browser.newPage();
    await page.setViewport(kViewport);
    // What the page reported, told only when it fails.
    const log = [];
    page.on('console', (message) => log.push(`console: ${message.text()}`));
    page.on('pageerror', (error) => log.push(`page error: ${error.message}`));
    // The page's files load as a browser fetches them, in parallel.
    page.on('requestfailed', (request) => log.push(`failed: ${request.url()} ${request.failure()?.errorText}`));
    try {
      await page.goto(url, {waitUntil: 'load', timeout: remaining()});
      await page.waitForFunction(() => document.documentElement.classList.contains('noVNC_connected'),
                                 {timeout: remaining(), polling: kPollMs});
    } catch (error) {
      const status = await page.evaluate(() => document.getElementById('noVNC_status')?.textContent ?? '')
                         .catch(() => '');
      throw new Error(`the page did not connect (${status || error.message})\n${log.join('\n')}`);
    }
    const expectedUrl = 'data:image/png;base64,' + fs.readFileSync(expectedPath).toString('base64');
    const result = await page.evaluate(ReadCanvasUntilEqual, expectedUrl, remaining(), kPollMs);
    if (result.png === '') throw new Error('the page has no canvas');
    fs.writeFileSync(outPath, Buffer.from(result.png.replace(/^data:image\/png;base64,/, ''), 'base64'));
    if (!result.equal) {
      console.error('the canvas never showed the expected picture');
      return kExitMismatch;
    }
    return 0;
  } finally {
    await browser.close();
  }
}

Main().then((code) => process.exit(code), (error) => {
  console.error(error.message);
  process.exit(1);
});
