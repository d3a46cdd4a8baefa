// A TCP relay on a loopback port in front of a web server that counts the
// bytes the server's answers deliver to the client (with back-pressure, so
// what a client hangs up on is not counted past what it took).
//   node counting-relay.mjs TARGET_PORT PORT_FILE COUNT_FILE [BYTES_PER_SECOND]
// Writes its own port to PORT_FILE once it listens, and the running total to
// COUNT_FILE after every delivered chunk; with BYTES_PER_SECOND each
// connection's answers are paced to that speed.
import net from 'node:net';
import fs from 'node:fs';

const [targetPort, portFile, countFile, rate] = process.argv.slice(2);
const bytesPerSecond = Number(rate || 0);
let total = 0;
fs.writeFileSync(countFile, '0\n');

const server = net.createServer((client) => {
  const upstream = net.connect(Number(targetPort), '127.0.0.1');
  client.pipe(upstream);
  upstream.on('data', (chunk) => {
    const more = client.write(chunk, () => {
      total += chunk.length;
      fs.writeFileSync(countFile, `${total}\n`);
    });
    if (bytesPerSecond > 0) {
      upstream.pause();
      setTimeout(() => upstream.resume(), (chunk.length * 1000) / bytesPerSecond);
    } else if (!more) {
      upstream.pause();
      client.once('drain', () => upstream.resume());
    }
  });
  upstream.on('end', () => client.end());
  const close = () => {
    client.destroy();
    upstream.destroy();
  };
  client.on('error', close);
  upstream.on('error', close);
  client.on('close', close);
  upstream.on('close', () => client.end());
});
server.listen(0, '127.0.0.1', () => fs.writeFileSync(portFile, `${server.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
